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
    LeftPanel = Make<TPanel>(this, "LeftPanel");
    LeftPanel->setFrameShape(QFrame::NoFrame);
    LeftPanel->setGeometry(2, 8, 188, 409);

    ModelLabel = MakeLabel(LeftPanel, "ModelLabel", "回归/拟合模型(&M)     ", 8, 8);
    ModelList = Make<QComboBox>(LeftPanel, "ModelList");
    Place(ModelList, 8, 24, 169, 21);
    for (const char* text : ModelItemTexts)
        ModelList->addItem(QString::fromUtf8(text));
    ModelList->setMaxVisibleItems(10);
    ModelList->setCurrentIndex(0);
    ModelLabel->setBuddy(ModelList);

    GeneralFormBox = Make<QCheckBox>(LeftPanel, "GeneralFormBox");
    GeneralFormBox->setText(QString::fromUtf8("使用Logistic的一般形式(&G)"));
    Place(GeneralFormBox, 8, 56, 169, 17);
    ConstantTermBox = Make<QCheckBox>(LeftPanel, "ConstantTermBox");
    ConstantTermBox->setText(QString::fromUtf8("含有常数项(&T)"));
    ConstantTermBox->setChecked(true);
    Place(ConstantTermBox, 8, 80, 129, 17);
    // The model options are shown only for the models that use them.
    GeneralFormBox->hide();
    ConstantTermBox->hide();

    ModelDivider = Make<TBevel>(LeftPanel, "ModelDivider");
    Place(ModelDivider, 8, 96, 169, 10);

    BackgroundBox = Make<QCheckBox>(LeftPanel, "BackgroundBox");
    BackgroundBox->setText(QString::fromUtf8("扣除本底(&B)"));
    Place(BackgroundBox, 8, 120, 97, 17);
    BackgroundEdit = Make<QLineEdit>(LeftPanel, "BackgroundEdit");
    BackgroundEdit->setText(QString::fromUtf8(BackgroundPromptText));
    Place(BackgroundEdit, 104, 120, 73, 21);
    BackgroundEdit->installEventFilter(this);

    BackgroundDivider = Make<TBevel>(LeftPanel, "BackgroundDivider");
    Place(BackgroundDivider, 8, 136, 169, 10);

    XTransformLabel = MakeLabel(LeftPanel, "XTransformLabel", "&X数据列     ", 8, 152);
    YTransformLabel = MakeLabel(LeftPanel, "YTransformLabel", "&Y数据列     ", 96, 152);
    XTransformList = Make<QComboBox>(LeftPanel, "XTransformList");
    Place(XTransformList, 8, 168, 81, 21);
    YTransformList = Make<QComboBox>(LeftPanel, "YTransformList");
    Place(YTransformList, 96, 168, 81, 21);
    for (const char* text : TransformItemTexts) {
        XTransformList->addItem(QString::fromUtf8(text));
        YTransformList->addItem(QString::fromUtf8(text));
    }
    XTransformList->setCurrentIndex(TransformNone);
    YTransformList->setCurrentIndex(TransformNone);
    // The longest transform names ("对数(10为底)") need nearly the whole 81-pixel
    // box: a narrower drop-down button and padding let the closed lists show them
    // whole. The model list looks the same.
    for (QComboBox* box : {ModelList, XTransformList, YTransformList})
        box->setStyleSheet(QStringLiteral("QComboBox { padding: 1px 0px 1px 2px; font-size: 11px; "
                                          "} QComboBox::drop-down { width: 11px; }"));
    XTransformLabel->setBuddy(XTransformList);
    YTransformLabel->setBuddy(YTransformList);

    XTitleLabel = MakeLabel(LeftPanel, "XTitleLabel", "名 ", 8, 200);
    XTitleEdit = Make<QLineEdit>(LeftPanel, "XTitleEdit");
    XTitleEdit->setText(QString::fromUtf8("X 值"));
    Place(XTitleEdit, 24, 197, 65, 21);
    YTitleLabel = MakeLabel(LeftPanel, "YTitleLabel", "名 ", 96, 200);
    YTitleEdit = Make<QLineEdit>(LeftPanel, "YTitleEdit");
    YTitleEdit->setText(QString::fromUtf8("Y 值"));
    Place(YTitleEdit, 112, 197, 65, 21);

    TitleDivider = Make<TBevel>(LeftPanel, "TitleDivider");
    Place(TitleDivider, 8, 216, 169, 10);

    FitButton = MakeButton(LeftPanel, "FitButton", FitButtonCaption, 8, 232, 169, 25);
    ReportButton = MakeButton(LeftPanel, "ReportButton", "回归方程(&R)", 8, 264, 169, 25);
    YToXButton = MakeButton(LeftPanel, "YToXButton", "由Y计算X", 8, 296, 81, 25);
    XToYButton = MakeButton(LeftPanel, "XToYButton", "由X计算Y", 96, 296, 81, 25);

    CommandDivider = Make<TBevel>(LeftPanel, "CommandDivider");
    Place(CommandDivider, 8, 328, 169, 10);

    CopyButton = MakeButton(LeftPanel, "CopyButton", "复制(&C)", 8, 344, 81, 25);
    PasteButton = MakeButton(LeftPanel, "PasteButton", "粘贴(&P)", 96, 344, 81, 25);
    QuitButton = MakeButton(LeftPanel, "QuitButton", "退出(&Q)", 8, 376, 97, 25);
    {
        // The quit button's caption is drawn in the highlight colour.
        QPalette palette = QuitButton->palette();
        const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
        palette.setColor(QPalette::Active, QPalette::ButtonText, highlight);
        palette.setColor(QPalette::Inactive, QPalette::ButtonText, highlight);
        QuitButton->setPalette(palette);
    }
    HelpButton = MakeButton(LeftPanel, "HelpButton", "帮助(&H)...", 112, 376, 65, 25);
    // Enter presses the focused button, as in a dialog.
    for (QPushButton* button : LeftPanel->findChildren<QPushButton*>())
        button->setAutoDefault(true);
    // FitButton and ReportButton share the accelerator R; the first control with it,
    // FitButton, takes it (see eventFilter).
    FitButton->installEventFilter(this);
    ReportButton->installEventFilter(this);

    // Right panel: the five views overlap; UpdateView shows one at a time.
    ViewPanel = Make<TPanel>(this, "ViewPanel");
    ViewPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
    ViewPanel->setLineWidth(1);
    ViewPanel->setGeometry(190, 8, 433, 409);

    CurveImage = Make<QLabel>(ViewPanel, "CurveImage");
    CurveImage->setGeometry(ViewPanel->contentsRect());

    DataGrid = new TStringGrid(table_, ViewPanel);
    DataGrid->setObjectName(QStringLiteral("DataGrid"));
    DataGrid->setFont(FixedFont());
    Place(DataGrid, 8, 8, 290, 393);
    DataGrid->SetHandlers(GridHandlers{
        [this](int col, int row) { GridMouseDown(col, row); },
        [this](int key) { return GridKeyPress(key); },
        [this](int col, int row) { return GridGetEditText(col, row); },
        [this](int col, int row, const std::string& text) {
            GridSetEditText(col, row, text);
        },
    });

    ConversionLabel = MakeLabel(ViewPanel, "ConversionLabel", "X值:  ", 8, 8);
    ConversionEdit = Make<QLineEdit>(ViewPanel, "ConversionEdit");
    Place(ConversionEdit, 40, 8, 121, 21);
    ConvertButton = MakeButton(ViewPanel, "ConvertButton", "计算(&L)", 168, 8, 75, 25);
    ClearButton = MakeButton(ViewPanel, "ClearButton", "清除(&Z)", 320, 8, 75, 25);
    // ConvertButton's default flag is set by the view only; focus must not change it.
    ConvertButton->setAutoDefault(false);
    ClearButton->setAutoDefault(true);

    ConversionList = Make<QTreeWidget>(ViewPanel, "ConversionList");
    Place(ConversionList, 8, 40, 417, 361);
    ConversionList->setColumnCount(2);
    ConversionList->setHeaderLabels(
        {QString::fromUtf8(XValueColumnCaption), QString::fromUtf8(YValueColumnCaption)});
    ConversionList->setColumnWidth(0, 120);
    ConversionList->setColumnWidth(1, 270);
    ConversionList->header()->setStretchLastSection(false);
    ConversionList->header()->setSectionsMovable(false);
    ConversionList->setRootIsDecorated(false);
    ConversionList->setItemsExpandable(false);
    ConversionList->setUniformRowHeights(true);
    ConversionList->setAllColumnsShowFocus(true);
    ConversionList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ConversionList->setSelectionMode(QAbstractItemView::SingleSelection);
    ConversionList->setEditTriggers(QAbstractItemView::NoEditTriggers);

    ReportMemo = Make<QPlainTextEdit>(ViewPanel, "ReportMemo");
    ReportMemo->setGeometry(ViewPanel->contentsRect());
    ReportMemo->setReadOnly(true);
    ReportMemo->setFont(FixedFont());
    ReportMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    ReportMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ReportMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    connect(FitButton, &QPushButton::clicked, this, &TMainForm::FitButtonClick);
    connect(YToXButton, &QPushButton::clicked, this, &TMainForm::ShowYToX);
    connect(XToYButton, &QPushButton::clicked, this, &TMainForm::ShowXToY);
    connect(ClearButton, &QPushButton::clicked, this, &TMainForm::ClearButtonClick);
    // Still to be connected by the commands that own them: ModelList (model
    // choice), FitButton's mouse press (margin factors), CopyButton (copy), HelpButton
    // (help), QuitButton (quit), ConvertButton (convert), ReportButton (report), PasteButton
    // (paste), LeftPanel's mouse press (About).
}

void TMainForm::SetTabOrder() {
    const std::initializer_list<QWidget*> order = {
        ModelList, GeneralFormBox,   ConstantTermBox, BackgroundBox, BackgroundEdit,   XTransformList, YTransformList, XTitleEdit,
        YTitleEdit,     FitButton,     ReportButton,   YToXButton,   XToYButton, CopyButton,   PasteButton,  QuitButton,
        HelpButton,   DataGrid, ConversionEdit,     ConvertButton,   ClearButton, ConversionList, ReportMemo};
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
    DataGrid->setFocus();
    CurveImage->setGeometry(ViewPanel->contentsRect());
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
    DataGrid->setVisible(p.GridVisible);
    CurveImage->setVisible(p.ImageVisible);
    ReportMemo->setVisible(p.MemoVisible);
    for (QWidget* widget : {static_cast<QWidget*>(ConversionLabel), static_cast<QWidget*>(ConversionEdit),
                            static_cast<QWidget*>(ConvertButton), static_cast<QWidget*>(ConversionList)})
        widget->setVisible(p.ConversionVisible);
    for (QWidget* widget :
         {static_cast<QWidget*>(ModelList), static_cast<QWidget*>(XTransformList),
          static_cast<QWidget*>(YTransformList), static_cast<QWidget*>(GeneralFormBox),
          static_cast<QWidget*>(ConstantTermBox), static_cast<QWidget*>(BackgroundBox),
          static_cast<QWidget*>(XTitleEdit), static_cast<QWidget*>(YTitleEdit), static_cast<QWidget*>(BackgroundEdit)})
        widget->setEnabled(p.DataControlsEnabled);
    YToXButton->setVisible(p.YToXButtonVisible);
    XToYButton->setVisible(p.XToYButtonVisible);
    YToXButton->setEnabled(p.YToXButtonEnabled);
    XToYButton->setEnabled(p.XToYButtonEnabled);
    ConvertButton->setDefault(p.ConvertButtonDefault);
    ReportButton->setVisible(p.ReportButtonVisible);
    ReportButton->setEnabled(p.ReportButtonEnabled);
    ClearButton->setVisible(p.ClearButtonVisible);
    PasteButton->setEnabled(p.PasteButtonEnabled);

    if (p.ClearAndFocusConversionEdit) {
        ConversionEdit->clear();
        ConversionEdit->setFocus();
    }
    FitButton->setText(FromUtf8(p.FitButtonText));
    if (p.ConversionLabelCaption) {
        ConversionLabel->setText(FromUtf8(*p.ConversionLabelCaption));
        ConversionLabel->adjustSize();
    }
    if (p.ListColumn0Caption) ConversionList->headerItem()->setText(0, FromUtf8(*p.ListColumn0Caption));
    if (p.ListColumn1Caption) ConversionList->headerItem()->setText(1, FromUtf8(*p.ListColumn1Caption));
    if (p.RebuildList) {
        ConversionList->clear();
        for (const ConversionRow& row : update.Rows)
            ConversionList->addTopLevelItem(
                new QTreeWidgetItem(QStringList{FromUtf8(row.Input), FromUtf8(row.Result)}));
    }
}

CollectOptions TMainForm::CurrentCollectOptions() const {
    CollectOptions options;
    options.SubtractBackground = BackgroundBox->isChecked();
    options.BackgroundText = ToUtf8(BackgroundEdit->text());
    options.XTransform = XTransformList->currentIndex();
    options.YTransform = YTransformList->currentIndex();
    options.DecimalSeparator = ToUtf8(QLocale().decimalPoint());
    return options;
}

double TMainForm::CurrentBackgroundValue() const {
    const CollectOptions options = CurrentCollectOptions();
    return BackgroundValue(options.SubtractBackground, options.BackgroundText,
                           options.DecimalSeparator);
}

// ---- Handlers ----

void TMainForm::FitButtonClick() {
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
        DataGrid->setFocus();
        DataGrid->ShowCurrentCell();
        return;
    default:
        // From a conversion list or the report back to the curve as last drawn.
        state_.ViewMode = ViewCurve;
        UpdateView();
        return;
    }
}

void TMainForm::ShowYToX() {
    ApplyViewUpdate(ShowYToXView(state_, Conversion()));
}

void TMainForm::ShowXToY() {
    ApplyViewUpdate(ShowXToYView(state_, Conversion()));
}

void TMainForm::ClearButtonClick() {
    switch (ClearCommand(state_, table_)) {
    case ClearTarget::DataTable:
        DataGrid->RefreshCells();
        DataGrid->setFocus();
        DataGrid->ShowCurrentCell();
        break;
    case ClearTarget::ConversionList:
        ConversionList->clear();
        ConversionEdit->setFocus();
        break;
    case ClearTarget::None:
        break;
    }
}

void TMainForm::BackgroundEditDblClick() {
    BackgroundEdit->selectAll();
}

void TMainForm::GridMouseDown(int col, int row) {
    if (table_.MouseDown(col, row)) DataGrid->RefreshCells();
}

bool TMainForm::GridKeyPress(int key) {
    if (!table_.KeyPress(key)) return false;
    DataGrid->RefreshCells();
    DataGrid->ShowCurrentCell();
    return true;
}

std::string TMainForm::GridGetEditText(int col, int row) {
    return table_.GetEditText(col, row);
}

void TMainForm::GridSetEditText(int col, int row, const std::string& text) {
    // An edit that brought in a control character was undone: show the cell again.
    if (table_.SetEditText(col, row, text)) DataGrid->ReloadEditor();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == BackgroundEdit && event->type() == QEvent::MouseButtonDblClick) {
        BackgroundEditDblClick();
        return true;
    }
    // While both buttons with the accelerator R are shown, Qt would only move the
    // focus between them; the key presses the first of them, the fit button.
    if ((watched == FitButton || watched == ReportButton) && event->type() == QEvent::Shortcut &&
        static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
        if (FitButton->isVisible() && FitButton->isEnabled()) FitButton->animateClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The grid's editor is shown as soon as the grid, the active control, is.
    if (DataGrid->isVisible() && focusWidget() == DataGrid) DataGrid->ShowEditor();
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    // Enter that no control used presses the default button, if it is there.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && ConvertButton->isDefault() && ConvertButton->isVisible() && ConvertButton->isEnabled()) {
        event->accept();
        ConvertButton->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tavelo
