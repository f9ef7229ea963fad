// Standard points of the tests, held 1..N as the library holds them: built from columns
// or read from a file of tests/data/range; a tight fit of them; reference files.
#pragma once

#include "app/fitcommand.h"
#include "app/modeltable.h"
#include "numeric/matrices.h"
#include "numeric/one_based.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tavelo {

struct Points {
    TVector X, Y;
    int N = 0;
};

inline Points PointsFromColumns(const std::vector<double>& xs, const std::vector<double>& ys) {
    EXPECT_EQ(xs.size(), ys.size());
    Points p;
    p.N = static_cast<int>(xs.size());
    p.X = OneBased(xs);
    p.Y = OneBased(ys);
    return p;
}

// A file of tests/data/range: a header line, then "X Y" pairs.
inline Points ReadPoints(const std::string& file) {
    std::ifstream in(std::string(TAVELO_TEST_DATA_DIR) + "/range/" + file);
    EXPECT_TRUE(in.good()) << file;
    std::string header;
    std::getline(in, header);
    std::vector<double> xs, ys;
    double x = 0.0, y = 0.0;
    while (in >> x >> y) {
        xs.push_back(x);
        ys.push_back(y);
    }
    return PointsFromColumns(xs, ys);
}

// A fit of the fit command converged far beyond the window's tolerance, so
// that its parameters agree with a reference optimum to many digits.
inline FitResult TightFit(const char* model, Points& p) {
    ModelChoice choice;
    choice.Item = ModelItemOfName(model);
    FitSettings settings;
    settings.Tol = 1e-13;
    settings.MaxIter = 100000;
    return RunFitCommand(choice, settings, p.X, p.Y, p.N);
}

// A reference file of tests/data: "key<TAB>value" lines, '#' lines skipped.
inline std::map<std::string, double> ReadReference(const std::string& file) {
    std::ifstream in(std::string(TAVELO_TEST_DATA_DIR) + "/" + file);
    EXPECT_TRUE(in.good()) << file;
    std::map<std::string, double> ref;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        ref[line.substr(0, tab)] = std::strtod(line.c_str() + tab + 1, nullptr);
    }
    return ref;
}

} // namespace tavelo
