// The main window: layout of the controls, the view switch and the handlers of
// the data table, the view buttons and the clear command.
#include "ui/mainform.h"
#include "ui/qtext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcutEvent>
#include <QTreeWidget>

#include <initializer_list>

#include "ui/stringgrid.h"

namespace tavelo {

namespace {

// The window's own face and the fixed-pitch face of the table and the report,
// in which a Chinese character is two columns wide.
constexpr const char* WindowFontFamily = "WenQuanYi Zen Hei";
constexpr const char* FixedFontFamily = "WenQuanYi Zen Hei Mono";
constexpr int WindowFontPixels = 12;
constexpr int FixedFontPixels = 12;

QFont WindowFont() {
    QFont font(QString::fromUtf8(WindowFontFamily));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(WindowFontPixels);
    return font;
}

QFont FixedFont() {
    QFont font(QString::fromUtf8(FixedFontFamily));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(FixedFontPixels);
    return font;
}

// The items of the model list, in list order.
constexpr const char* ModelItemTexts[] = {
    "直线回归",
    "二次曲线回归",
    "三次曲线回归",
    "Logit-log直线回归",
    "Logistic曲线拟合1",
    "Logistic曲线拟合2 (四参数)",
    "Logistic曲线拟合3 (五参数)",
    "Hill 曲线拟合",
    "指数曲线拟合",
    "三次样条插值",
};

template <class W> W* Make(QWidget* parent, const char* name) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Places a control at (x, y, w, h) of its panel's client area (inside the border).
void Place(QWidget* widget, int x, int y, int w, int h) {
    const QPoint origin =
        qobject_cast<QFrame*>(widget->parentWidget())
            ? static_cast<QFrame*>(widget->parentWidget())->contentsRect().topLeft()
            : QPoint(0, 0);
    widget->setGeometry(x + origin.x(), y + origin.y(), w, h);
}

// A label sized to its caption, with its top-left corner at (x, y).
QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, int x, int y) {
    auto* label = Make<QLabel>(parent, name);
    label->setText(QString::fromUtf8(caption));
    label->adjustSize();
    Place(label, x, y, label->width(), label->height());
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int x, int y, int w,
                        int h) {
    auto* button = Make<QPushButton>(parent, name);
    button->setText(QString::fromUtf8(caption));
    Place(button, x, y, w, h);
    return button;
}

} // namespace

// ---- TPanel, TBevel ----

void TPanel::mousePressEvent(QMouseEvent* event) {
    emit MouseDown(event->button(), event->modifiers());
    QFrame::mousePressEvent(event);
}

void TBevel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const int bottom = height() - 1;
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, bottom - 1, width() - 1, bottom - 1);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, bottom, width() - 1, bottom);
}

// ---- TMainForm ----

TMainForm::TMainForm(FormServices services, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QString::fromUtf8(MainWindowCaption));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(WindowFont());
    setFixedSize(MainFormClientWidth, MainFormClientHeight);
    if (const QScreen* desktop = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect area = desktop->availableGeometry();
        move(area.x() + (area.width() - MainFormClientWidth) / 2,
             area.y() + (area.height() - MainFormClientHeight) / 2);
    }
    CreateControls();
    SetTabOrder();
    FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::CreateControls() {
    // Left panel: model choice, data options, commands.
    Panel1 = Make<TPanel>(this, "Panel1");
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setGeometry(2, 8, 188, 409);

    Label1 = MakeLabel(Panel1, "Label1", "回归/拟合模型(&M)     ", 8, 8);
    ComboBox1 = Make<QComboBox>(Panel1, "ComboBox1");
    Place(ComboBox1, 8, 24, 169, 21);
    for (const char* text : ModelItemTexts)
        ComboBox1->addItem(QString::fromUtf8(text));
    ComboBox1->setMaxVisibleItems(10);
    ComboBox1->setCurrentIndex(0);
    Label1->setBuddy(ComboBox1);

    CheckBox1 = Make<QCheckBox>(Panel1, "CheckBox1");
    CheckBox1->setText(QString::fromUtf8("使用Logistic的一般形式(&G)"));
    Place(CheckBox1, 8, 56, 169, 17);
    CheckBox2 = Make<QCheckBox>(Panel1, "CheckBox2");
    CheckBox2->setText(QString::fromUtf8("含有常数项(&T)"));
    CheckBox2->setChecked(true);
    Place(CheckBox2, 8, 80, 129, 17);
    // The model options are shown only for the models that use them.
    CheckBox1->hide();
    CheckBox2->hide();

    Bevel1 = Make<TBevel>(Panel1, "Bevel1");
    Place(Bevel1, 8, 96, 169, 10);

    CheckBox3 = Make<QCheckBox>(Panel1, "CheckBox3");
    CheckBox3->setText(QString::fromUtf8("扣除本底(&B)"));
    Place(CheckBox3, 8, 120, 97, 17);
    Edit4 = Make<QLineEdit>(Panel1, "Edit4");
    Edit4->setText(QString::fromUtf8(BackgroundPromptText));
    Place(Edit4, 104, 120, 73, 21);
    Edit4->installEventFilter(this);

    Bevel2 = Make<TBevel>(Panel1, "Bevel2");
    Place(Bevel2, 8, 136, 169, 10);

    Label2 = MakeLabel(Panel1, "Label2", "&X数据列     ", 8, 152);
    Label3 = MakeLabel(Panel1, "Label3", "&Y数据列     ", 96, 152);
    ComboBox2 = Make<QComboBox>(Panel1, "ComboBox2");
    Place(ComboBox2, 8, 168, 81, 21);
    ComboBox3 = Make<QComboBox>(Panel1, "ComboBox3");
    Place(ComboBox3, 96, 168, 81, 21);
    for (const char* text : TransformItemTexts) {
        ComboBox2->addItem(QString::fromUtf8(text));
        ComboBox3->addItem(QString::fromUtf8(text));
    }
    ComboBox2->setCurrentIndex(TransformNone);
    ComboBox3->setCurrentIndex(TransformNone);
    // The longest transform names ("对数(10为底)") need nearly the whole 81-pixel
    // box: a narrower drop-down button and padding let the closed lists show them
    // whole. The model list looks the same.
    for (QComboBox* box : {ComboBox1, ComboBox2, ComboBox3})
        box->setStyleSheet(QStringLiteral("QComboBox { padding: 1px 0px 1px 2px; font-size: 11px; "
                                          "} QComboBox::drop-down { width: 11px; }"));
    Label2->setBuddy(ComboBox2);
    Label3->setBuddy(ComboBox3);

    Label5 = MakeLabel(Panel1, "Label5", "名 ", 8, 200);
    Edit2 = Make<QLineEdit>(Panel1, "Edit2");
    Edit2->setText(QString::fromUtf8("X 值"));
    Place(Edit2, 24, 197, 65, 21);
    Label6 = MakeLabel(Panel1, "Label6", "名 ", 96, 200);
    Edit3 = Make<QLineEdit>(Panel1, "Edit3");
    Edit3->setText(QString::fromUtf8("Y 值"));
    Place(Edit3, 112, 197, 65, 21);

    Bevel3 = Make<TBevel>(Panel1, "Bevel3");
    Place(Bevel3, 8, 216, 169, 10);

    Button1 = MakeButton(Panel1, "Button1", FitButtonCaption, 8, 232, 169, 25);
    Button8 = MakeButton(Panel1, "Button8", "回归方程(&R)", 8, 264, 169, 25);
    Button2 = MakeButton(Panel1, "Button2", "由Y计算X", 8, 296, 81, 25);
    Button3 = MakeButton(Panel1, "Button3", "由X计算Y", 96, 296, 81, 25);

    Bevel4 = Make<TBevel>(Panel1, "Bevel4");
    Place(Bevel4, 8, 328, 169, 10);

    Button4 = MakeButton(Panel1, "Button4", "复制(&C)", 8, 344, 81, 25);
    Button10 = MakeButton(Panel1, "Button10", "粘贴(&P)", 96, 344, 81, 25);
    Button6 = MakeButton(Panel1, "Button6", "退出(&Q)", 8, 376, 97, 25);
    {
        // The quit button's caption is drawn in the highlight colour.
        QPalette palette = Button6->palette();
        const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
        palette.setColor(QPalette::Active, QPalette::ButtonText, highlight);
        palette.setColor(QPalette::Inactive, QPalette::ButtonText, highlight);
        Button6->setPalette(palette);
    }
    Button5 = MakeButton(Panel1, "Button5", "帮助(&H)...", 112, 376, 65, 25);
    // Enter presses the focused button, as in a dialog.
    for (QPushButton* button : Panel1->findChildren<QPushButton*>())
        button->setAutoDefault(true);
    // Button1 and Button8 share the accelerator R; the first control with it,
    // Button1, takes it (see eventFilter).
    Button1->installEventFilter(this);
    Button8->installEventFilter(this);

    // Right panel: the five views overlap; UpdateView shows one at a time.
    Panel2 = Make<TPanel>(this, "Panel2");
    Panel2->setFrameStyle(QFrame::Box | QFrame::Plain);
    Panel2->setLineWidth(1);
    Panel2->setGeometry(190, 8, 433, 409);

    Image1 = Make<QLabel>(Panel2, "Image1");
    Image1->setGeometry(Panel2->contentsRect());

    StringGrid1 = new TStringGrid(table_, Panel2);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setFont(FixedFont());
    Place(StringGrid1, 8, 8, 290, 393);
    StringGrid1->SetHandlers(GridHandlers{
        [this](int col, int row) { StringGrid1MouseDown(col, row); },
        [this](int key) { return StringGrid1KeyPress(key); },
        [this](int col, int row) { return StringGrid1GetEditText(col, row); },
        [this](int col, int row, const std::string& text) {
            StringGrid1SetEditText(col, row, text);
        },
    });

    Label4 = MakeLabel(Panel2, "Label4", "X值:  ", 8, 8);
    Edit1 = Make<QLineEdit>(Panel2, "Edit1");
    Place(Edit1, 40, 8, 121, 21);
    Button7 = MakeButton(Panel2, "Button7", "计算(&L)", 168, 8, 75, 25);
    Button9 = MakeButton(Panel2, "Button9", "清除(&Z)", 320, 8, 75, 25);
    // Button7's default flag is set by the view only; focus must not change it.
    Button7->setAutoDefault(false);
    Button9->setAutoDefault(true);

    ListView1 = Make<QTreeWidget>(Panel2, "ListView1");
    Place(ListView1, 8, 40, 417, 361);
    ListView1->setColumnCount(2);
    ListView1->setHeaderLabels(
        {QString::fromUtf8(XValueColumnCaption), QString::fromUtf8(YValueColumnCaption)});
    ListView1->setColumnWidth(0, 120);
    ListView1->setColumnWidth(1, 270);
    ListView1->header()->setStretchLastSection(false);
    ListView1->header()->setSectionsMovable(false);
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);

    Memo1 = Make<QPlainTextEdit>(Panel2, "Memo1");
    Memo1->setGeometry(Panel2->contentsRect());
    Memo1->setReadOnly(true);
    Memo1->setFont(FixedFont());
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    connect(Button1, &QPushButton::clicked, this, &TMainForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TMainForm::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TMainForm::Button3Click);
    connect(Button9, &QPushButton::clicked, this, &TMainForm::Button9Click);
    // Still to be connected by the commands that own them: ComboBox1 (model
    // choice), Button1's mouse press (margin factors), Button4 (copy), Button5
    // (help), Button6 (quit), Button7 (convert), Button8 (report), Button10
    // (paste), Panel1's mouse press (About).
}

void TMainForm::SetTabOrder() {
    const std::initializer_list<QWidget*> order = {
        ComboBox1, CheckBox1,   CheckBox2, CheckBox3, Edit4,   ComboBox2, ComboBox3, Edit2,
        Edit3,     Button1,     Button8,   Button2,   Button3, Button4,   Button10,  Button6,
        Button5,   StringGrid1, Edit1,     Button7,   Button9, ListView1, Memo1};
    QWidget* previous = nullptr;
    for (QWidget* widget : order) {
        if (previous != nullptr) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

void TMainForm::FormCreate() {
    ApplyViewUpdate(InitialiseState(state_));
    // The table's header texts, column widths and row numbers come with the
    // DataTable and the grid; the grid starts as the active control.
    StringGrid1->setFocus();
    Image1->setGeometry(Panel2->contentsRect());
}

ConversionFn TMainForm::Conversion() const {
    // The evaluation of a fitted model plugs in here; until then every replayed
    // input shows the no-value text.
    return PlaceholderConvert;
}

void TMainForm::UpdateView() {
    ApplyViewUpdate(tavelo::UpdateView(state_, Conversion()));
}

void TMainForm::ApplyViewUpdate(const ViewUpdate& update) {
    const ViewProperties& p = update.Properties;
    StringGrid1->setVisible(p.GridVisible);
    Image1->setVisible(p.ImageVisible);
    Memo1->setVisible(p.MemoVisible);
    for (QWidget* widget : {static_cast<QWidget*>(Label4), static_cast<QWidget*>(Edit1),
                            static_cast<QWidget*>(Button7), static_cast<QWidget*>(ListView1)})
        widget->setVisible(p.ConversionVisible);
    for (QWidget* widget :
         {static_cast<QWidget*>(ComboBox1), static_cast<QWidget*>(ComboBox2),
          static_cast<QWidget*>(ComboBox3), static_cast<QWidget*>(CheckBox1),
          static_cast<QWidget*>(CheckBox2), static_cast<QWidget*>(CheckBox3),
          static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Edit3), static_cast<QWidget*>(Edit4)})
        widget->setEnabled(p.DataControlsEnabled);
    Button2->setVisible(p.Button2Visible);
    Button3->setVisible(p.Button3Visible);
    Button2->setEnabled(p.Button2Enabled);
    Button3->setEnabled(p.Button3Enabled);
    Button7->setDefault(p.Button7Default);
    Button8->setVisible(p.Button8Visible);
    Button8->setEnabled(p.Button8Enabled);
    Button9->setVisible(p.Button9Visible);
    Button10->setEnabled(p.Button10Enabled);

    if (p.ClearAndFocusEdit1) {
        Edit1->clear();
        Edit1->setFocus();
    }
    Button1->setText(FromUtf8(p.Button1Caption));
    if (p.Label4Caption) {
        Label4->setText(FromUtf8(*p.Label4Caption));
        Label4->adjustSize();
    }
    if (p.ListColumn0Caption) ListView1->headerItem()->setText(0, FromUtf8(*p.ListColumn0Caption));
    if (p.ListColumn1Caption) ListView1->headerItem()->setText(1, FromUtf8(*p.ListColumn1Caption));
    if (p.RebuildList) {
        ListView1->clear();
        for (const ConversionRow& row : update.Rows)
            ListView1->addTopLevelItem(
                new QTreeWidgetItem(QStringList{FromUtf8(row.Input), FromUtf8(row.Result)}));
    }
}

CollectOptions TMainForm::CurrentCollectOptions() const {
    CollectOptions options;
    options.SubtractBackground = CheckBox3->isChecked();
    options.BackgroundText = ToUtf8(Edit4->text());
    options.XTransform = ComboBox2->currentIndex();
    options.YTransform = ComboBox3->currentIndex();
    options.DecimalSeparator = ToUtf8(QLocale().decimalPoint());
    return options;
}

double TMainForm::CurrentBackgroundValue() const {
    const CollectOptions options = CurrentCollectOptions();
    return BackgroundValue(options.SubtractBackground, options.BackgroundText,
                           options.DecimalSeparator);
}

// ---- Handlers ----

void TMainForm::Button1Click() {
    switch (state_.ViewMode) {
    case ViewDataEntry:
        if (!CollectData(table_, CurrentCollectOptions(), services_.Messages, state_)) return;
        // The fit joins here: dispatch on the model, switch to the curve view
        // and draw it. Until the fit command exists the collected data stay
        // unused and the data view stays shown.
        return;
    case ViewCurve:
        state_.ViewMode = ViewDataEntry;
        UpdateView();
        StringGrid1->setFocus();
        StringGrid1->ShowCurrentCell();
        return;
    default:
        // From a conversion list or the report back to the curve as last drawn.
        state_.ViewMode = ViewCurve;
        UpdateView();
        return;
    }
}

void TMainForm::Button2Click() {
    ApplyViewUpdate(ShowYToXView(state_, Conversion()));
}

void TMainForm::Button3Click() {
    ApplyViewUpdate(ShowXToYView(state_, Conversion()));
}

void TMainForm::Button9Click() {
    switch (ClearCommand(state_, table_)) {
    case ClearTarget::DataTable:
        StringGrid1->RefreshCells();
        StringGrid1->setFocus();
        StringGrid1->ShowCurrentCell();
        break;
    case ClearTarget::ConversionList:
        ListView1->clear();
        Edit1->setFocus();
        break;
    case ClearTarget::None:
        break;
    }
}

void TMainForm::Edit4DblClick() {
    Edit4->selectAll();
}

void TMainForm::StringGrid1MouseDown(int col, int row) {
    if (table_.MouseDown(col, row)) StringGrid1->RefreshCells();
}

bool TMainForm::StringGrid1KeyPress(int key) {
    if (!table_.KeyPress(key)) return false;
    StringGrid1->RefreshCells();
    StringGrid1->ShowCurrentCell();
    return true;
}

std::string TMainForm::StringGrid1GetEditText(int col, int row) {
    return table_.GetEditText(col, row);
}

void TMainForm::StringGrid1SetEditText(int col, int row, const std::string& text) {
    // An edit that brought in a control character was undone: show the cell again.
    if (table_.SetEditText(col, row, text)) StringGrid1->ReloadEditor();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit4 && event->type() == QEvent::MouseButtonDblClick) {
        Edit4DblClick();
        return true;
    }
    // While both buttons with the accelerator R are shown, Qt would only move the
    // focus between them; the key presses the first of them, the fit button.
    if ((watched == Button1 || watched == Button8) && event->type() == QEvent::Shortcut &&
        static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
        if (Button1->isVisible() && Button1->isEnabled()) Button1->animateClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The grid's editor is shown as soon as the grid, the active control, is.
    if (StringGrid1->isVisible() && focusWidget() == StringGrid1) StringGrid1->ShowEditor();
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    // Enter that no control used presses the default button, if it is there.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && Button7->isDefault() && Button7->isVisible() && Button7->isEnabled()) {
        event->accept();
        Button7->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tavelo
