// The damping factor Lambda of the Marquardt minimiser and its schedule: it starts at
// MarquardtInitialLambda, rises x10 with every rejected line search and falls x0.1 with
// every accepted one, and the minimiser gives up once it exceeds MarquardtMaxLambda.
#pragma once

#include <cmath>
#include <limits>

namespace tavelo {

inline constexpr double MarquardtInitialLambda = 0.01; // damping at the start of every run
inline constexpr double MarquardtMaxLambda = 1000.0;   // Lambda > this ends the run (OptBigLambda)
// Smallest damping factor kept after an accepted line search. Without it, about 320
// accepted iterations in a row would underflow Lambda to 0, where x10 can no longer
// raise it: a rejected line search would then repeat unchanged for ever. 1 + Lambda
// already rounds to 1 far above this value, so the damped systems are unchanged.
inline constexpr double MarquardtMinLambda = std::numeric_limits<double>::min();

class DampingSchedule {
public:
    // The damping of the next solve: (H + Lambda.diag(H)).DeltaX = -G.
    double Lambda() const { return lambda_; }
    // A rejected line search: Lambda := 10.Lambda.
    void Reject() { lambda_ = 10.0 * lambda_; }
    // An accepted line search, which ends the iteration:
    // Lambda := max(0.1.Lambda, MarquardtMinLambda).
    void Accept() { lambda_ = std::fmax(0.1 * lambda_, MarquardtMinLambda); }
    // True once Lambda > MarquardtMaxLambda: the minimiser ends with OptBigLambda.
    bool TooLarge() const { return lambda_ > MarquardtMaxLambda; }

private:
    double lambda_ = MarquardtInitialLambda;
};

} // namespace tavelo
