// The main window: a fixed-size dialog whose left panel holds the model choice,
// the data options and the command buttons, and whose right panel shows one of
// five views (data table, curve, the two conversion lists, report). The window
// owns the widgets and the application state; its handlers, named after the
// control and the event, call the widget-free core and show its answer.
#pragma once

#include <QFrame>
#include <QWidget>

#include <string>
#include <utility>

#include "app/appstate.h"
#include "app/collect.h"
#include "app/datatable.h"
#include "app/fitcommand.h"
#include "app/sampleview.h"
#include "app/services.h"
#include "app/view.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace tavelo {

class TStringGrid;
struct ShownContents;

inline constexpr int MainFormClientWidth = 627;
// The original 627 x 425 and the two rows added below the left panel's commands.
inline constexpr int MainFormClientHeight = 497;

// The items of the weighting list, in order: the weights each item fits with
// and its text. The first, no weights, is the list's default.
struct WeightItem {
    Weighting Weights;
    const char* Text;
};
inline constexpr WeightItem WeightItems[] = {
    {Weighting::None, "不加权"},
    {Weighting::InverseY, "1/Y"},
    {Weighting::InverseY2, "1/Y²"},
    {Weighting::Variance, "1/方差"},
};
// The caption of the information box that says why a fit's weights did not
// apply (FitResult::WeightNote).
inline constexpr const char* WeightNoteCaption = "Info";

// The platform services the window uses; they must outlive it.
struct FormServices {
    MessageService& Messages;
    ClipboardService& Clipboard;
    DocumentService& Documents;
};

// A panel that reports mouse presses on its free area (children cover the rest).
class TPanel : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
signals:
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// A horizontal divider: a lowered line along the bottom of its strip.
class TBevel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A top-level widget with dialog decorations rather than a QDialog: a QDialog
// keeps the first button ever made default as its fallback default, while here
// the view alone decides whether Enter presses ConvertButton.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(FormServices services, QWidget* parent = nullptr);
    ~TMainForm() override;

    AppState& State() { return state_; }
    DataTable& Table() { return table_; }

    // Applies the view logic's properties for State().ViewMode to every control
    // and rebuilds the conversion list in views 2 and 3.
    void UpdateView();

    // The data-entry controls as collection reads them.
    CollectOptions CurrentCollectOptions() const;
    // BackgroundValue of the background check box and edit.
    double CurrentBackgroundValue() const;

    // Left panel.
    TPanel* LeftPanel = nullptr;
    QLabel* ModelLabel = nullptr;
    QComboBox* ModelList = nullptr;
    QCheckBox* GeneralFormBox = nullptr;
    QCheckBox* ConstantTermBox = nullptr;
    QCheckBox* BackgroundBox = nullptr;
    QLineEdit* BackgroundEdit = nullptr;
    QLabel* XTransformLabel = nullptr;
    QComboBox* XTransformList = nullptr;
    QLabel* YTransformLabel = nullptr;
    QComboBox* YTransformList = nullptr;
    QLabel* XTitleLabel = nullptr;
    QLineEdit* XTitleEdit = nullptr;
    QLabel* YTitleLabel = nullptr;
    QLineEdit* YTitleEdit = nullptr;
    QPushButton* FitButton = nullptr;
    QPushButton* ReportButton = nullptr;
    QPushButton* YToXButton = nullptr;
    QPushButton* XToYButton = nullptr;
    QPushButton* SampleButton = nullptr;
    QPushButton* CopyButton = nullptr;
    QPushButton* PasteButton = nullptr;
    QPushButton* QuitButton = nullptr;
    QPushButton* HelpButton = nullptr;
    TBevel* ModelDivider = nullptr;
    TBevel* BackgroundDivider = nullptr;
    TBevel* TitleDivider = nullptr;
    TBevel* CommandDivider = nullptr;
    TBevel* AddedDivider = nullptr;

    // Right panel.
    TPanel* ViewPanel = nullptr;
    QLabel* CurveImage = nullptr;
    TStringGrid* DataGrid = nullptr;
    QLabel* ConversionLabel = nullptr;
    QLineEdit* ConversionEdit = nullptr;
    QPushButton* ConvertButton = nullptr;
    QPushButton* ClearButton = nullptr;
    QTreeWidget* ConversionList = nullptr;
    QPlainTextEdit* ReportMemo = nullptr;
    // The sample results view.
    QLabel* SampleCvLabel = nullptr;
    QLineEdit* SampleCvEdit = nullptr;
    QLabel* SampleLevelLabel = nullptr;
    QLineEdit* SampleLevelEdit = nullptr;
    QPushButton* SampleRunButton = nullptr;
    QTabWidget* SampleTabs = nullptr;
    QPlainTextEdit* SampleEdit = nullptr; // tab 0: one sample per line
    QLabel* SampleSummary = nullptr;      // tab 1, above the table
    QTreeWidget* SampleTable = nullptr;   // tab 1
    QTreeWidget* StandardTable = nullptr; // tab 2
    QLabel* ProfileImage = nullptr;       // tab 3

    QCheckBox* LogAxisBox = nullptr; // the curve's dose axis over decades
    QLabel* WeightLabel = nullptr;
    QComboBox* WeightList = nullptr; // the fit's weights, items in WeightItems' order
    QLabel* MarkLegend = nullptr;    // below the right panel

    // The tabs of SampleTabs.
    static constexpr int SampleInputTab = 0;
    static constexpr int SampleResultTab = 1;
    static constexpr int StandardTab = 2;
    static constexpr int ProfileTab = 3;

public slots:
    void FitButtonClick();
    void ShowYToX();
    void ShowXToY();
    void ClearButtonClick();
    // The report button: the report of the last fit into the memo, or the
    // fault that ended it.
    void ShowReport();
    void ConvertButtonClick();
    // The sample results view: shown by SampleButton, computed by SampleRunButton.
    void ShowSamples();
    void SampleRunButtonClick();
    // The log-axis box: the curve drawn again when there is one.
    void LogAxisBoxClick();
    void ModelListChange(int item);
    void BackgroundEditDblClick();
    // Copy and paste by view, help, quit (which asks first when the table
    // holds data).
    void CopyToClipboard();
    void PasteFromClipboard();
    void ShowHelp();
    void Quit();

public:
    // Grid events.
    void GridMouseDown(int col, int row);
    bool GridKeyPress(int key);
    std::string GridGetEditText(int col, int row);
    void GridSetEditText(int col, int row, const std::string& text);

    // A mouse press on the free area of the left panel: the About box when
    // Shift, Ctrl and Alt are all held.
    void ShowAbout(Qt::KeyboardModifiers modifiers);

    // The folder the help command starts from: the program's own by default.
    const std::string& ProgramFolder() const { return programFolder_; }
    void SetProgramFolder(std::string folder) { programFolder_ = std::move(folder); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Closing asks first when the table holds data (FormCloseQuery).
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void CreateControls();
    void SetTabOrder();
    void ApplyViewUpdate(const ViewUpdate& update);
    // The conversion used to rebuild the lists of views 2 and 3.
    ConversionFn Conversion() const;
    // The model and the settings of a fit as the controls stand.
    ModelChoice CurrentModelChoice() const;
    FitSettings CurrentFitSettings() const;
    // Fits the collected data, shows the fit's messages and the curve view.
    void FitAndShowCurve();
    // Draws the curve of the last fit into the curve view; false on an
    // arithmetic fault.
    bool DrawCurveIntoImage();
    void FitButtonMouseDown(Qt::KeyboardModifiers modifiers);
    // What the shown view holds for the copy command.
    ShownContents CurrentShownContents() const;
    // A row of ConversionList, coloured with a tooltip when it carries a mark.
    void AddConversionRow(const ConversionRow& row);
    // Fills the sample view's tabs from sampleView_.
    void ShowSampleResults();
    void CreateSampleView();

    FormServices services_;
    AppState state_;
    DataTable table_;
    std::string programFolder_;
    // The standards as collected for the last fit (the fit may reorder or
    // replace the state's copy), what conversions are checked against, and the
    // sample view's last results.
    BatchPoints collected_;
    TrustLimits limits_;
    SampleView sampleView_;
};

} // namespace tavelo
