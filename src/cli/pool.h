// tavelo-fit's workers: several inputs fitted side by side (the engine keeps
// the state of a fit per thread), their results printed in input order, and
// the exit status of them all.
#pragma once

#include "app/fitstatus.h"

#include <cstddef>
#include <functional>
#include <string>

namespace tavelo {

// What one input prints: its standard output and standard error texts and its
// exit status.
struct PrintedInput {
    std::string Out;
    std::string Err;
    int Exit = ExitFitDone;
};

// The exit status of several inputs after one more: ExitBadData when any input
// gave it, else ExitBadUsage (a row to leave out that an input does not have),
// else ExitNotConverged when any gave that, else ExitFitDone.
int CombineExit(int worst, int next);

// The workers for `inputs` inputs: `jobs` when it is above 0, else one per
// processor core (at least one); never more than the inputs.
std::size_t WorkerCount(int jobs, std::size_t inputs);

// Runs run(0), ..., run(count - 1) on `workers` threads, this one among them
// (one or none: in order on this thread), each worker taking the next input;
// hands every result to `print` on this thread in input order, once the results
// before it are printed, as this thread finds it ready between its own inputs
// or at the end. Returns the combined exit status (CombineExit).
int RunInputsInOrder(std::size_t count, std::size_t workers,
                     const std::function<PrintedInput(std::size_t)>& run,
                     const std::function<void(const PrintedInput&)>& print);

} // namespace tavelo
