// The vocabulary of the model library: model and variance-model codes, and a
// model with its options as one value (ModelSpec). Every per-model operation
// takes the ModelSpec it works on; nothing about the model of a fit is kept
// anywhere else.
#pragma once

#include <array>

namespace tavelo {

// Model codes. Codes without a family here (1, 3, 4, 6, 7, 8, 9, 12) keep only
// their names: their function is 0, their derivatives and starting values do
// nothing and their parameter range is 0..0.
inline constexpr int ModelLinear = 0;
inline constexpr int ModelMultLinear = 1;
inline constexpr int ModelPolynomial = 2;
inline constexpr int ModelRationalFraction = 3;
inline constexpr int ModelSumOfExponentials = 4;
inline constexpr int ModelIncreasingExponential = 5;
inline constexpr int ModelExponentialLinear = 6;
inline constexpr int ModelPower = 7;
inline constexpr int ModelMichaelis = 8;
inline constexpr int ModelIntegratedMichaelis = 9;
inline constexpr int ModelHill = 10;
inline constexpr int ModelLogistic = 11;
inline constexpr int ModelAcidBase = 12;
inline constexpr int ModelLogistic4 = 13;
inline constexpr int ModelLogistic5 = 14;

// Names of codes 0..13 (code 14 has none).
inline constexpr std::array<const char*, 14> ModelNames = {
    "Linear",
    "Multiple linear",
    "Polynomial",
    "Rational fraction",
    "Sum of exponentials",
    "Increasing exponential",
    "Exponential + linear",
    "Power",
    "Michaelis",
    "Integrated Michaelis",
    "Hill",
    "Logistic",
    "Acid/Base titration curve",
    "4 Param Logistic",
};

// Variance models: relative variance g(y) of a response; a point's weight is 1/g(y).
inline constexpr int VarianceConstant = 0;    // 1
inline constexpr int VarianceLinear = 1;      // 1 + T1*y
inline constexpr int VariancePoly2 = 2;       // 1 + y*(T1 + y*T2)
inline constexpr int VariancePoly3 = 3;       // 1 + y*(T1 + y*(T2 + y*T3))
inline constexpr int VarianceExponential = 4; // exp(T1*y), unchecked
inline constexpr int VariancePower = 5;       // PowerReal(y, T1)

inline constexpr std::array<const char*, 6> VarianceModelNames = {
    "Constant", "Linear", "2nd degree polynomial", "3rd degree polynomial", "Exponential", "Power",
};

// Degrees above this are refused by SetModel (the previous degree stays).
inline constexpr int MaxPolyDegree = 100;

// A model with its options, as SetModel selects it from an options vector.
struct ModelSpec {
    int Code = ModelLinear;
    int VarianceModel = VarianceConstant;
    int PolyDegree = 2;     // polynomial: its degree
    bool ConstTerm = false; // logistic: fitted lower asymptote A; exponential: baseline Ymin
    bool General = false;   // logistic: fitted exponent n (else n = 1)
};

} // namespace tavelo
