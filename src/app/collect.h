// Reading the data table into fit data: number reading with the regional
// decimal separator, the background response, the column transforms and their
// inverses, and the collection of the included rows with its messages.
#pragma once

#include <string>
#include <string_view>

#include "app/appstate.h"
#include "app/datatable.h"
#include "app/services.h"
#include "numeric/matrices.h"

namespace tavelo {

// Transform kinds: the item index of the X and Y transform lists.
inline constexpr int TransformNone = 0;
inline constexpr int TransformLog2 = 1;
inline constexpr int TransformLog10 = 2;
inline constexpr int TransformSquare = 3;
inline constexpr int TransformSqrt = 4;
inline constexpr int TransformExp = 5;
inline constexpr const char* TransformItemTexts[] = {"不转换", "对数(2为底)", "对数(10为底)",
                                                     "平方",   "平方根",      "指数"};

inline constexpr const char* ErrorCaption = "错误";
inline constexpr const char* TooFewPairsText = "必须有两对以上数据才能进行回归计算.";
inline constexpr const char* BackgroundPromptText = "请输入本底";

// Reads a decimal number: after trimming blanks and control characters at both
// ends, the whole text must be [sign] digits [separator digits] [E|e [sign]
// digits] (digits on at least one side of the separator). `decimalSeparator` is
// the regional one, as UTF-8 text; the window passes QLocale's decimal point,
// tests pass "." or ",". Fails for empty text, trailing garbage and a value
// beyond the double range (1E400); a value below the smallest double reads as
// 0 (or the nearest subnormal). Leaves the IEEE flags as it found them.
bool TryReadNumber(std::string_view text, double& value, std::string_view decimalSeparator = ".");

// The background response: when `checked`, the trimmed `text` read as a
// number; 0 when unchecked or when the text is not a number.
double BackgroundValue(bool checked, std::string_view text,
                       std::string_view decimalSeparator = ".");

// Column transform of kind 0..5 applied to v in place (kind 1: log2, 2: log10,
// 3: square, 4: square root, 5: e^v; any other kind: unchanged), computed in
// long double and stored as a double. Returns false when the operation is
// invalid (logarithm of v <= 0, square root of v < 0) or the double result
// overflows; v is then unspecified. Underflow to 0 succeeds. Never throws and
// leaves the IEEE flags as it found them.
bool TransformValue(double& v, int kind);
// The inverse transform (1: 2^v, 2: 10^v, 3: sqrt v, 4: v*v, 5: ln v), with
// the same failure rule.
bool UntransformValue(double& v, int kind);

// The data-entry controls collection reads, taken from the window at each call.
struct CollectOptions {
    bool SubtractBackground = false;                   // BackgroundBox
    std::string BackgroundText = BackgroundPromptText; // BackgroundEdit
    int XTransform = TransformNone;                    // XTransformList item index
    int YTransform = TransformNone;                    // YTransformList item index
    std::string DecimalSeparator = ".";
};

// Error texts of collection for data row `row`.
std::string TransformErrorText(char column, int row); // "错误: 不能进行函数转换 (X5)"
std::string NumberErrorText(char column, int row); // "错误: 您输入的不是有效的数字格式 (Y12)"

// Reads the X and Y texts of one included data row `row` as CollectData does:
// X read and X-transformed; Y read, `background` subtracted, Y-transformed.
// Returns an empty text on success, otherwise the message of the first failure
// (number format or transform, naming the cell). The batch tool collects its
// input lines through here.
std::string CollectRow(std::string_view xText, std::string_view yText, int row,
                       const CollectOptions& options, double background, double& x, double& y);

// Reads every included row (column-0 text without "×") of rows 1..LastUsedRow
// into XData/YData[1..PointCount] (allocated 0..LastUsedRow, zero filled): X
// read and X-transformed; Y read, background subtracted, Y-transformed.
// Returns true when at least two rows were read. Otherwise shows one message
// (caption "错误", error icon, OK) and returns false, leaving what was read so
// far: fewer than two used or included rows, a cell that is not a number
// (empty cells of included rows too), a failed transform.
bool CollectData(const DataTable& table, const CollectOptions& options, MessageService& messages,
                 TVector& XData, TVector& YData, int& PointCount);
bool CollectData(const DataTable& table, const CollectOptions& options, MessageService& messages,
                 AppState& state);

} // namespace tavelo
