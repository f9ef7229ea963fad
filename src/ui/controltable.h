// Every control of the main window with its place (in its panel's client area;
// the panels in the window's), its size and its caption. The window is laid out
// from this table and the layout test checks it against the same rows. Width
// and height 0: a label sized to its caption.
#pragma once

#include <array>
#include <string_view>

namespace tavelo {

struct ControlPlace {
    const char* Name;
    int X, Y, W, H;
    const char* Caption; // nullptr: no caption of its own
};

inline constexpr std::array<ControlPlace, 46> ControlTable = {{
    {"LeftPanel", 2, 8, 188, 481, nullptr},
    {"ViewPanel", 190, 8, 433, 409, nullptr},
    // Left panel: model choice.
    {"ModelLabel", 8, 8, 0, 0, "回归/拟合模型(&M)     "},
    {"ModelList", 8, 24, 169, 21, nullptr},
    {"GeneralFormBox", 8, 56, 169, 17, "使用Logistic的一般形式(&G)"},
    {"ConstantTermBox", 8, 80, 129, 17, "含有常数项(&T)"},
    {"ModelDivider", 8, 96, 169, 10, nullptr},
    // Data options.
    {"BackgroundBox", 8, 120, 97, 17, "扣除本底(&B)"},
    {"BackgroundEdit", 104, 120, 73, 21, nullptr},
    {"BackgroundDivider", 8, 136, 169, 10, nullptr},
    {"XTransformLabel", 8, 152, 0, 0, "&X数据列     "},
    {"YTransformLabel", 96, 152, 0, 0, "&Y数据列     "},
    {"XTransformList", 8, 168, 81, 21, nullptr},
    {"YTransformList", 96, 168, 81, 21, nullptr},
    {"XTitleLabel", 8, 200, 0, 0, "名 "},
    {"XTitleEdit", 24, 197, 65, 21, "X 值"},
    {"YTitleLabel", 96, 200, 0, 0, "名 "},
    {"YTitleEdit", 112, 197, 65, 21, "Y 值"},
    {"TitleDivider", 8, 216, 169, 10, nullptr},
    // Commands.
    {"FitButton", 8, 232, 169, 25, "回归/拟合(&R)"},
    {"ReportButton", 8, 264, 169, 25, "回归方程(&R)"},
    {"YToXButton", 8, 296, 81, 25, "由Y计算X"},
    {"XToYButton", 96, 296, 81, 25, "由X计算Y"},
    {"CommandDivider", 8, 328, 169, 10, nullptr},
    {"CopyButton", 8, 344, 81, 25, "复制(&C)"},
    {"PasteButton", 96, 344, 81, 25, "粘贴(&P)"},
    {"QuitButton", 8, 376, 97, 25, "退出(&Q)"},
    {"HelpButton", 112, 376, 65, 25, "帮助(&H)..."},
    // Added below the original layout, which keeps every place: the sample
    // results view and the curve's log dose axis, then the fit's weights. A
    // further control goes into another 32-pixel row below, the left panel and
    // the window growing with it.
    {"AddedDivider", 8, 402, 169, 10, nullptr},
    {"SampleButton", 8, 416, 81, 25, "样品结果(&S)"},
    {"LogAxisBox", 96, 420, 81, 17, "对数轴(&D)"},
    {"WeightLabel", 8, 452, 0, 0, "拟合权重(&W)"},
    {"WeightList", 96, 448, 81, 21, nullptr},
    // Below the right panel (in the window): what a marked conversion row means.
    {"MarkLegend", 198, 428, 0, 0, "■ 着色行：外推或超出工作范围（悬停查看原因）"},
    // Right panel: the data grid and the conversion controls (the curve and the
    // report fill the panel's client area).
    {"DataGrid", 8, 8, 290, 393, nullptr},
    {"ConversionLabel", 8, 8, 0, 0, "X值:  "},
    {"ConversionEdit", 40, 8, 121, 21, nullptr},
    {"ConvertButton", 168, 8, 75, 25, "计算(&L)"},
    {"ClearButton", 320, 8, 75, 25, "清除(&Z)"},
    {"ConversionList", 8, 40, 417, 361, nullptr},
    // Right panel: the sample results view (its tabs hold the samples' text,
    // the results, the standards' recoveries and the precision profile).
    {"SampleCvLabel", 8, 12, 0, 0, "CV限(&V) %"},
    {"SampleCvEdit", 74, 8, 41, 21, "20"},
    {"SampleLevelLabel", 126, 12, 0, 0, "置信度(&N) %"},
    {"SampleLevelEdit", 200, 8, 49, 21, "95"},
    {"SampleRunButton", 258, 8, 75, 25, "计算(&L)"},
    {"SampleTabs", 8, 40, 417, 361, nullptr},
}};

// The row of control `name`; throws std::out_of_range for an unknown name.
const ControlPlace& ControlPlaceOf(std::string_view name);

} // namespace tavelo
