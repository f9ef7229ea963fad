// tavelo-fit: command-line fitting of the calculator's models (see fitcli.h).
#include "cli/fitcli.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return tavelo::RunTaveloFit(args, std::cin, std::cout, std::cerr);
}
