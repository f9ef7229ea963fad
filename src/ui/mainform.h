// The main window: a fixed-size dialog whose left panel holds the model choice,
// the data options and the command buttons, and whose right panel shows one of
// five views (data table, curve, the two conversion lists, report). The window
// owns the widgets and the application state; its handlers, named after the
// control and the event, call the widget-free core and show its answer.
#pragma once

#include <QFrame>
#include <QWidget>

#include <string>

#include "app/appstate.h"
#include "app/collect.h"
#include "app/datatable.h"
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
// the view alone decides whether Enter presses Button7.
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
    TPanel* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* ComboBox3 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button10 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button5 = nullptr;
    TBevel* Bevel1 = nullptr;
    TBevel* Bevel2 = nullptr;
    TBevel* Bevel3 = nullptr;
    TBevel* Bevel4 = nullptr;

    // Right panel.
    TPanel* Panel2 = nullptr;
    QLabel* Image1 = nullptr;
    TStringGrid* StringGrid1 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button9 = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

public slots:
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button9Click();
    void Edit4DblClick();

public:
    // Grid events.
    void StringGrid1MouseDown(int col, int row);
    bool StringGrid1KeyPress(int key);
    std::string StringGrid1GetEditText(int col, int row);
    void StringGrid1SetEditText(int col, int row, const std::string& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void CreateControls();
    void SetTabOrder();
    void ApplyViewUpdate(const ViewUpdate& update);
    // The conversion used to rebuild the lists of views 2 and 3.
    ConversionFn Conversion() const;

    FormServices services_;
    AppState state_;
    DataTable table_;
};

} // namespace tavelo
