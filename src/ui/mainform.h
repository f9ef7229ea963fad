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
#include "app/services.h"
#include "app/view.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace tavelo {

class TStringGrid;
struct ShownContents;

inline constexpr int MainFormClientWidth = 627;
inline constexpr int MainFormClientHeight = 425;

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
    QPushButton* CopyButton = nullptr;
    QPushButton* PasteButton = nullptr;
    QPushButton* QuitButton = nullptr;
    QPushButton* HelpButton = nullptr;
    TBevel* ModelDivider = nullptr;
    TBevel* BackgroundDivider = nullptr;
    TBevel* TitleDivider = nullptr;
    TBevel* CommandDivider = nullptr;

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

public slots:
    void FitButtonClick();
    void ShowYToX();
    void ShowXToY();
    void ClearButtonClick();
    // The report button: the report of the last fit into the memo, or the
    // fault that ended it.
    void ShowReport();
    void ConvertButtonClick();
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

    FormServices services_;
    AppState state_;
    DataTable table_;
    std::string programFolder_;
};

} // namespace tavelo
