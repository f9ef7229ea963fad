// Number reading, background, column transforms and the collection of the
// data table into fit data.
#include "app/collect.h"

#include "numeric/fpfault.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tavelo {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Stores `value` into v when it is a finite double and no fault was raised
// while computing it (the long double result's conversion to double raises
// overflow when it is too large, underflow when it is too small).
bool StoreChecked(long double value, double& v) {
    const double result = static_cast<double>(value);
    if (FpFaultPending() || !std::isfinite(result)) return false;
    v = result;
    return true;
}

bool ShowError(MessageService& messages, const std::string& text) {
    messages.Show(ErrorCaption, text, MessageIcon::Error, MessageButtons::Ok);
    return false;
}

} // namespace

bool TryReadNumber(std::string_view text, double& value, std::string_view decimalSeparator) {
    text = TrimBlanks(text);
    // Rebuild the number in the C syntax from_chars reads: sign, digits, '.', digits, 'e',
    // exponent.
    std::string plain;
    plain.reserve(text.size());
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        if (negative) plain += '-';
        ++i;
    }
    // Decimal position of the first non-zero mantissa digit relative to the
    // point (1 for "1", 0 for "0.5", -2 for "0.005"); decides between overflow and underflow.
    long long leadPosition = 0;
    bool nonZeroSeen = false;
    std::size_t mantissaDigits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        if (!nonZeroSeen && text[i] != '0') {
            nonZeroSeen = true;
            leadPosition = 0;
        }
        if (nonZeroSeen) ++leadPosition;
        plain += text[i++];
        ++mantissaDigits;
    }
    if (!decimalSeparator.empty() && text.substr(i).starts_with(decimalSeparator)) {
        i += decimalSeparator.size();
        plain += '.';
        long long fractionPosition = 0;
        while (i < text.size() && IsDigit(text[i])) {
            --fractionPosition;
            if (!nonZeroSeen && text[i] != '0') {
                nonZeroSeen = true;
                leadPosition = fractionPosition + 1;
            }
            plain += text[i++];
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0) return false;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        plain += 'e';
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            plain += text[i++];
        }
        std::size_t exponentDigits = 0;
        while (i < text.size() && IsDigit(text[i])) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
            plain += text[i++];
            ++exponentDigits;
        }
        if (exponentDigits == 0) return false;
        if (negativeExponent) exponent = -exponent;
    }
    if (i != text.size()) return false;

    FpFlagsScope keeper;
    double result = 0.0;
    const char* first = plain.data();
    const char* last = first + plain.size();
    const auto [end, error] = std::from_chars(first, last, result);
    if (error == std::errc::result_out_of_range) {
        // Too large for a double fails; too small reads as a signed zero.
        if (!nonZeroSeen || leadPosition + exponent > 0) return false;
        value = negative ? -0.0 : 0.0;
        return true;
    }
    if (error != std::errc() || end != last || !std::isfinite(result)) return false;
    value = result;
    return true;
}

double BackgroundValue(bool checked, std::string_view text, std::string_view decimalSeparator) {
    double value = 0.0;
    if (!checked || !TryReadNumber(text, value, decimalSeparator)) return 0.0;
    return value;
}

namespace {

// Whether `kind` is one of the transforms (anything else leaves the value).
bool Transforms(int kind) {
    return kind >= TransformLog2 && kind <= TransformExp;
}

} // namespace

bool TransformValue(double& v, int kind) {
    if (!Transforms(kind)) return true; // no arithmetic, so no flags to keep apart
    FpFlagsScope keeper;
    const long double x = v;
    switch (kind) {
    case TransformLog2:
        return StoreChecked(std::log(x) / std::log(2.0L), v);
    case TransformLog10:
        return StoreChecked(std::log(x) / std::log(10.0L), v);
    case TransformSquare:
        return StoreChecked(x * x, v);
    case TransformSqrt:
        return StoreChecked(std::sqrt(x), v);
    case TransformExp:
        return StoreChecked(std::exp(x), v);
    default:
        return true;
    }
}

bool UntransformValue(double& v, int kind) {
    if (!Transforms(kind)) return true;
    FpFlagsScope keeper;
    const long double x = v;
    switch (kind) {
    case TransformLog2:
        return StoreChecked(std::exp(x * std::log(2.0L)), v);
    case TransformLog10:
        return StoreChecked(std::exp(x * std::log(10.0L)), v);
    case TransformSquare:
        return StoreChecked(std::sqrt(x), v);
    case TransformSqrt:
        return StoreChecked(x * x, v);
    case TransformExp:
        return StoreChecked(std::log(x), v);
    default:
        return true;
    }
}

std::string TransformErrorText(char column, int row) {
    return std::string("错误: 不能进行函数转换 (") + column + std::to_string(row) + ")";
}

std::string NumberErrorText(char column, int row) {
    return std::string("错误: 您输入的不是有效的数字格式 (") + column + std::to_string(row) + ")";
}

std::string CollectRow(std::string_view xText, std::string_view yText, int row,
                       const CollectOptions& options, double background, double& x, double& y) {
    if (!TryReadNumber(xText, x, options.DecimalSeparator)) return NumberErrorText('X', row);
    if (!TransformValue(x, options.XTransform)) return TransformErrorText('X', row);
    if (!TryReadNumber(yText, y, options.DecimalSeparator)) return NumberErrorText('Y', row);
    // The difference of two huge responses can overflow: the value cannot be
    // formed, which is reported like a failed Y transform. Without a background
    // (+0, the usual case) the difference is y itself, exactly and without a flag.
    if (background != 0.0 || std::signbit(background)) {
        FpFlagsScope keeper;
        const double corrected = y - background;
        if (FpFaultPending() || !std::isfinite(corrected)) return TransformErrorText('Y', row);
        y = corrected;
    }
    if (!TransformValue(y, options.YTransform)) return TransformErrorText('Y', row);
    return {};
}

bool CollectData(const DataTable& table, const CollectOptions& options, MessageService& messages,
                 TVector& XData, TVector& YData, int& PointCount) {
    PointCount = 0;
    const int n = table.LastUsedRow();
    if (n < 2) return ShowError(messages, TooFewPairsText);
    AllocVector(XData, n);
    AllocVector(YData, n);
    const double background = BackgroundValue(options.SubtractBackground, options.BackgroundText,
                                              options.DecimalSeparator);
    for (int row = DataTable::FirstDataRow; row <= n; ++row) {
        if (table.IsRowExcluded(row)) continue;
        const int k = ++PointCount;
        // What was read before a failure stays in place, as the window leaves it.
        const std::string error =
            CollectRow(table.Cell(DataTable::XColumn, row), table.Cell(DataTable::YColumn, row),
                       row, options, background, XData[k], YData[k]);
        if (!error.empty()) return ShowError(messages, error);
    }
    if (PointCount < 2) return ShowError(messages, TooFewPairsText);
    return true;
}

bool CollectData(const DataTable& table, const CollectOptions& options, MessageService& messages,
                 AppState& state) {
    return CollectData(table, options, messages, state.XData, state.YData, state.PointCount);
}

} // namespace tavelo
