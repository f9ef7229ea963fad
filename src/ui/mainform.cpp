// The main window: layout of the controls, the view switch and the handlers of
// the data table, the view buttons and the clear command.
#include "ui/mainform.h"
#include "ui/qtext.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcutEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <initializer_list>
#include <iterator>

#include "app/clipboard.h"
#include "app/convert.h"
#include "app/fitbutton.h"
#include "app/helpabout.h"
#include "app/modeltable.h"
#include "app/plot.h"
#include "app/profileplot.h"
#include "app/report.h"
#include "ui/controltable.h"
#include "ui/qtcanvas.h"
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

template <class W> W* Make(QWidget* parent, const char* name) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Places a control at (x, y, w, h) of its panel's client area (inside the border).
void Place(QWidget* widget) {
    const ControlPlace& place = ControlPlaceOf(widget->objectName().toStdString());
    const int x = place.X;
    const int y = place.Y;
    const int w = place.W > 0 ? place.W : widget->width();
    const int h = place.H > 0 ? place.H : widget->height();
    const QPoint origin =
        qobject_cast<QFrame*>(widget->parentWidget())
            ? static_cast<QFrame*>(widget->parentWidget())->contentsRect().topLeft()
            : QPoint(0, 0);
    widget->setGeometry(x + origin.x(), y + origin.y(), w, h);
}

// A label sized to its caption, with its top-left corner at (x, y).
QLabel* MakeLabel(QWidget* parent, const char* name) {
    auto* label = Make<QLabel>(parent, name);
    label->setText(QString::fromUtf8(ControlPlaceOf(name).Caption));
    label->adjustSize();
    Place(label);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name) {
    auto* button = Make<QPushButton>(parent, name);
    button->setText(QString::fromUtf8(ControlPlaceOf(name).Caption));
    Place(button);
    return button;
}

// The report's CR LF line ends as the memo's line breaks; the memo's text
// with each line break written as CR LF is the report again.
QString ReportDisplayText(const std::string& report) {
    QString text = FromUtf8(report);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// A conversion beyond the standards or the working range: its row's colour, and
// the legend's text colour.
QColor MarkRowColor() {
    return QColor(255, 214, 153);
}
QColor MarkTextColor() {
    return QColor(190, 90, 0);
}

// A read-only table of whole rows with the given column captions and widths.
QTreeWidget* MakeTable(QWidget* parent, const char* name, const std::vector<int>& widths) {
    auto* table = Make<QTreeWidget>(parent, name);
    table->setColumnCount(static_cast<int>(widths.size()));
    for (std::size_t k = 0; k < widths.size(); ++k)
        table->setColumnWidth(static_cast<int>(k), widths[k]);
    table->setRootIsDecorated(false);
    table->setItemsExpandable(false);
    table->setUniformRowHeights(true);
    table->setAllColumnsShowFocus(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

QStringList Cells(const std::vector<std::string>& cells) {
    QStringList list;
    for (const std::string& cell : cells)
        list << FromUtf8(cell);
    return list;
}

// Rows of cell texts into a table; the rows with `marked` set coloured.
void FillTable(QTreeWidget* table, const std::vector<std::string>& header,
               const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& marked) {
    table->clear();
    if (!header.empty()) table->setHeaderLabels(Cells(header));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        auto* item = new QTreeWidgetItem(Cells(rows[r]));
        if (r < marked.size() && marked[r])
            for (int k = 0; k < item->columnCount(); ++k)
                item->setBackground(k, MarkRowColor());
        table->addTopLevelItem(item);
    }
    for (int k = 0; k < table->columnCount(); ++k)
        table->resizeColumnToContents(k);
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
    : QWidget(parent), services_(services),
      programFolder_(ToUtf8(QCoreApplication::applicationDirPath())) {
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
    Place(LeftPanel);

    ModelLabel = MakeLabel(LeftPanel, "ModelLabel");
    ModelList = Make<QComboBox>(LeftPanel, "ModelList");
    Place(ModelList);
    for (const ModelRow& row : ModelTable)
        ModelList->addItem(QString::fromUtf8(row.ListText));
    ModelList->setMaxVisibleItems(10);
    ModelList->setCurrentIndex(0);
    ModelLabel->setBuddy(ModelList);

    GeneralFormBox = Make<QCheckBox>(LeftPanel, "GeneralFormBox");
    GeneralFormBox->setText(QString::fromUtf8(ControlPlaceOf("GeneralFormBox").Caption));
    Place(GeneralFormBox);
    ConstantTermBox = Make<QCheckBox>(LeftPanel, "ConstantTermBox");
    ConstantTermBox->setText(QString::fromUtf8(ControlPlaceOf("ConstantTermBox").Caption));
    ConstantTermBox->setChecked(true);
    Place(ConstantTermBox);
    // The model options are shown only for the models that use them.
    GeneralFormBox->hide();
    ConstantTermBox->hide();

    ModelDivider = Make<TBevel>(LeftPanel, "ModelDivider");
    Place(ModelDivider);

    BackgroundBox = Make<QCheckBox>(LeftPanel, "BackgroundBox");
    BackgroundBox->setText(QString::fromUtf8(ControlPlaceOf("BackgroundBox").Caption));
    Place(BackgroundBox);
    BackgroundEdit = Make<QLineEdit>(LeftPanel, "BackgroundEdit");
    BackgroundEdit->setText(QString::fromUtf8(BackgroundPromptText));
    Place(BackgroundEdit);
    BackgroundEdit->installEventFilter(this);

    BackgroundDivider = Make<TBevel>(LeftPanel, "BackgroundDivider");
    Place(BackgroundDivider);

    XTransformLabel = MakeLabel(LeftPanel, "XTransformLabel");
    YTransformLabel = MakeLabel(LeftPanel, "YTransformLabel");
    XTransformList = Make<QComboBox>(LeftPanel, "XTransformList");
    Place(XTransformList);
    YTransformList = Make<QComboBox>(LeftPanel, "YTransformList");
    Place(YTransformList);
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

    XTitleLabel = MakeLabel(LeftPanel, "XTitleLabel");
    XTitleEdit = Make<QLineEdit>(LeftPanel, "XTitleEdit");
    XTitleEdit->setText(QString::fromUtf8(ControlPlaceOf("XTitleEdit").Caption));
    Place(XTitleEdit);
    YTitleLabel = MakeLabel(LeftPanel, "YTitleLabel");
    YTitleEdit = Make<QLineEdit>(LeftPanel, "YTitleEdit");
    YTitleEdit->setText(QString::fromUtf8(ControlPlaceOf("YTitleEdit").Caption));
    Place(YTitleEdit);

    TitleDivider = Make<TBevel>(LeftPanel, "TitleDivider");
    Place(TitleDivider);

    FitButton = MakeButton(LeftPanel, "FitButton");
    ReportButton = MakeButton(LeftPanel, "ReportButton");
    YToXButton = MakeButton(LeftPanel, "YToXButton");
    XToYButton = MakeButton(LeftPanel, "XToYButton");

    CommandDivider = Make<TBevel>(LeftPanel, "CommandDivider");
    Place(CommandDivider);

    CopyButton = MakeButton(LeftPanel, "CopyButton");
    PasteButton = MakeButton(LeftPanel, "PasteButton");
    QuitButton = MakeButton(LeftPanel, "QuitButton");
    {
        // The quit button's caption is drawn in the highlight colour.
        QPalette palette = QuitButton->palette();
        const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
        palette.setColor(QPalette::Active, QPalette::ButtonText, highlight);
        palette.setColor(QPalette::Inactive, QPalette::ButtonText, highlight);
        QuitButton->setPalette(palette);
    }
    HelpButton = MakeButton(LeftPanel, "HelpButton");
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
    Place(ViewPanel);

    CurveImage = Make<QLabel>(ViewPanel, "CurveImage");
    CurveImage->setGeometry(ViewPanel->contentsRect());

    DataGrid = new TStringGrid(table_, ViewPanel);
    DataGrid->setObjectName(QStringLiteral("DataGrid"));
    DataGrid->setFont(FixedFont());
    Place(DataGrid);
    DataGrid->SetHandlers(GridHandlers{
        [this](int col, int row) { GridMouseDown(col, row); },
        [this](int key) { return GridKeyPress(key); },
        [this](int col, int row) { return GridGetEditText(col, row); },
        [this](int col, int row, const std::string& text) { GridSetEditText(col, row, text); },
    });

    ConversionLabel = MakeLabel(ViewPanel, "ConversionLabel");
    ConversionEdit = Make<QLineEdit>(ViewPanel, "ConversionEdit");
    Place(ConversionEdit);
    ConvertButton = MakeButton(ViewPanel, "ConvertButton");
    ClearButton = MakeButton(ViewPanel, "ClearButton");
    // ConvertButton's default flag is set by the view only; focus must not change it.
    ConvertButton->setAutoDefault(false);
    ClearButton->setAutoDefault(true);

    ConversionList = Make<QTreeWidget>(ViewPanel, "ConversionList");
    Place(ConversionList);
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

    CreateSampleView();

    AddedDivider = Make<TBevel>(LeftPanel, "AddedDivider");
    Place(AddedDivider);
    SampleButton = MakeButton(LeftPanel, "SampleButton");
    LogAxisBox = Make<QCheckBox>(LeftPanel, "LogAxisBox");
    LogAxisBox->setText(QString::fromUtf8(ControlPlaceOf("LogAxisBox").Caption));
    Place(LogAxisBox);
    MarkLegend = MakeLabel(this, "MarkLegend");
    {
        QPalette palette = MarkLegend->palette();
        palette.setColor(QPalette::WindowText, MarkTextColor());
        MarkLegend->setPalette(palette);
    }
    WeightLabel = MakeLabel(LeftPanel, "WeightLabel");
    WeightList = Make<QComboBox>(LeftPanel, "WeightList");
    Place(WeightList);
    for (const WeightItem& item : WeightItems)
        WeightList->addItem(QString::fromUtf8(item.Text));
    WeightList->setCurrentIndex(0);
    WeightList->setStyleSheet(ModelList->styleSheet());
    WeightLabel->setBuddy(WeightList);
    connect(LogAxisBox, &QCheckBox::clicked, this, &TMainForm::LogAxisBoxClick);
    connect(SampleButton, &QPushButton::clicked, this, &TMainForm::ShowSamples);
    connect(SampleRunButton, &QPushButton::clicked, this, &TMainForm::SampleRunButtonClick);

    connect(FitButton, &QPushButton::clicked, this, &TMainForm::FitButtonClick);
    FitButton->installEventFilter(this); // mouse presses set the margin factors
    connect(ModelList, &QComboBox::currentIndexChanged, this, &TMainForm::ModelListChange);
    connect(ConvertButton, &QPushButton::clicked, this, &TMainForm::ConvertButtonClick);
    connect(YToXButton, &QPushButton::clicked, this, &TMainForm::ShowYToX);
    connect(XToYButton, &QPushButton::clicked, this, &TMainForm::ShowXToY);
    connect(ClearButton, &QPushButton::clicked, this, &TMainForm::ClearButtonClick);
    connect(ReportButton, &QPushButton::clicked, this, &TMainForm::ShowReport);
    connect(CopyButton, &QPushButton::clicked, this, &TMainForm::CopyToClipboard);
    connect(PasteButton, &QPushButton::clicked, this, &TMainForm::PasteFromClipboard);
    connect(HelpButton, &QPushButton::clicked, this, &TMainForm::ShowHelp);
    connect(QuitButton, &QPushButton::clicked, this, &TMainForm::Quit);
    connect(LeftPanel, &TPanel::MouseDown, this,
            [this](Qt::MouseButton, Qt::KeyboardModifiers modifiers) { ShowAbout(modifiers); });
}

void TMainForm::SetTabOrder() {
    const std::initializer_list<QWidget*> order = {
        ModelList,      GeneralFormBox, ConstantTermBox, BackgroundBox,   BackgroundEdit,
        XTransformList, YTransformList, XTitleEdit,      YTitleEdit,      FitButton,
        ReportButton,   YToXButton,     XToYButton,      CopyButton,      PasteButton,
        QuitButton,     HelpButton,     SampleButton,    LogAxisBox,      WeightList,
        DataGrid,       ConversionEdit, ConvertButton,   ClearButton,     ConversionList,
        ReportMemo,     SampleCvEdit,   SampleLevelEdit, SampleRunButton, SampleTabs};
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
    // Every conversion reads the last fit and the data options as they stand;
    // those controls can change only in the data view, so they describe the fit.
    const CollectOptions options = CurrentCollectOptions();
    const TrustLimits limits = limits_;
    return [options, limits](const AppState& state, const std::string& input) {
        const ConversionValues values =
            ConvertInputValues(state.Fit, options, state.ViewMode, input);
        return ConversionRow{input, values.Text,
                             ExtrapolationReason(values.Concentrations, limits)};
    };
}

void TMainForm::UpdateView() {
    ApplyViewUpdate(tavelo::UpdateView(state_, Conversion()));
}

void TMainForm::ApplyViewUpdate(const ViewUpdate& update) {
    const ViewProperties& p = update.Properties;
    DataGrid->setVisible(p.GridVisible);
    CurveImage->setVisible(p.ImageVisible);
    ReportMemo->setVisible(p.MemoVisible);
    for (QWidget* widget :
         {static_cast<QWidget*>(ConversionLabel), static_cast<QWidget*>(ConversionEdit),
          static_cast<QWidget*>(ConvertButton), static_cast<QWidget*>(ConversionList)})
        widget->setVisible(p.ConversionVisible);
    for (QWidget* widget :
         {static_cast<QWidget*>(ModelList), static_cast<QWidget*>(XTransformList),
          static_cast<QWidget*>(YTransformList), static_cast<QWidget*>(GeneralFormBox),
          static_cast<QWidget*>(ConstantTermBox), static_cast<QWidget*>(BackgroundBox),
          static_cast<QWidget*>(XTitleEdit), static_cast<QWidget*>(YTitleEdit),
          static_cast<QWidget*>(BackgroundEdit), static_cast<QWidget*>(WeightList)})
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
    if (p.ListColumn0Caption)
        ConversionList->headerItem()->setText(0, FromUtf8(*p.ListColumn0Caption));
    if (p.ListColumn1Caption)
        ConversionList->headerItem()->setText(1, FromUtf8(*p.ListColumn1Caption));
    if (p.RebuildList) {
        ConversionList->clear();
        for (const ConversionRow& row : update.Rows)
            AddConversionRow(row);
    }
    SampleTabs->setVisible(p.SampleViewVisible);
    for (QWidget* widget :
         {static_cast<QWidget*>(SampleCvLabel), static_cast<QWidget*>(SampleCvEdit),
          static_cast<QWidget*>(SampleLevelLabel), static_cast<QWidget*>(SampleLevelEdit),
          static_cast<QWidget*>(SampleRunButton)})
        widget->setVisible(p.SampleViewVisible);
    SampleButton->setVisible(p.SampleButtonVisible);
    SampleButton->setEnabled(p.SampleButtonEnabled);
    MarkLegend->setVisible(p.MarkLegendVisible);
}

void TMainForm::AddConversionRow(const ConversionRow& row) {
    auto* item = new QTreeWidgetItem(QStringList{FromUtf8(row.Input), FromUtf8(row.Result)});
    if (!row.Mark.empty()) {
        for (int k = 0; k < 2; ++k) {
            item->setBackground(k, MarkRowColor());
            item->setToolTip(k, FromUtf8(row.Mark));
        }
    }
    ConversionList->addTopLevelItem(item);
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
        collected_.X = state_.XData;
        collected_.Y = state_.YData;
        collected_.N = state_.PointCount;
        FitAndShowCurve();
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

void TMainForm::FitAndShowCurve() {
    const FitOutcome outcome =
        RunFitButton(state_, CurrentModelChoice(), CurrentFitSettings(), services_.Messages);
    // Weights that did not apply (a fit that takes none, variance weights
    // without a power law) leave the fit unweighted; the user is told why.
    if (!state_.Fit.WeightNote.empty())
        services_.Messages.Show(WeightNoteCaption, state_.Fit.WeightNote, MessageIcon::Information,
                                MessageButtons::Ok);
    // A new fit: the conversions are checked against its standards at the CV
    // limit of the sample view, whose results belonged to the fit before.
    RangeSettings levels;
    std::string levelError;
    ReadSampleLevels(ToUtf8(SampleCvEdit->text()), ToUtf8(SampleLevelEdit->text()),
                     CurrentCollectOptions().DecimalSeparator, levels, levelError);
    limits_ = ComputeTrustLimits(state_.Fit, collected_, CurrentCollectOptions(), levels);
    sampleView_ = SampleView{};
    ShowSampleResults();
    if (outcome.ShowCurve) {
        state_.ViewMode = ViewCurve;
        if (!DrawCurveIntoImage()) {
            ShowCalculationError(services_.Messages);
        }
    }
    UpdateView();
    if (state_.ViewMode == ViewDataEntry) DataGrid->setFocus();
}

bool TMainForm::DrawCurveIntoImage() {
    QImage picture(CurveImage->size(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    PlotInput input;
    input.Fit = &state_.Fit;
    input.X = &state_.XData;
    input.Y = &state_.YData;
    input.PointCount = state_.PointCount;
    input.XTitle = ToUtf8(XTitleEdit->text());
    input.YTitle = ToUtf8(YTitleEdit->text());
    input.LogX = LogAxisBox->isChecked();
    bool drawn = false;
    {
        QtCanvas canvas(picture, CurveImage->font());
        // A fault leaves the picture as far as it was drawn.
        drawn = DrawCurve(canvas, input).Drawn;
    }
    CurveImage->setPixmap(QPixmap::fromImage(picture));
    return drawn;
}

void TMainForm::ShowReport() {
    const ReportOutcome outcome = RunReportCommand(state_);
    if (!outcome.Ok) {
        services_.Messages.Show(ApplicationTitle, FaultMessageText(outcome.Fault),
                                MessageIcon::Error, MessageButtons::Ok);
        return;
    }
    ReportMemo->setPlainText(ReportDisplayText(outcome.Text));
    UpdateView();
}

void TMainForm::FitButtonMouseDown(Qt::KeyboardModifiers modifiers) {
    SetMarginFactors(state_, (modifiers & Qt::ControlModifier) != 0,
                     (modifiers & Qt::AltModifier) != 0);
}

void TMainForm::ModelListChange(int item) {
    if (item < 0) return;
    const ModelRow& row = ModelRowOfItem(item);
    state_.ModelCode = row.Code;
    GeneralFormBox->setVisible(row.GeneralBox);
    ConstantTermBox->setVisible(row.ConstantBox);
}

ModelChoice TMainForm::CurrentModelChoice() const {
    ModelChoice choice;
    choice.Item = ModelList->currentIndex();
    choice.General = GeneralFormBox->isChecked();
    choice.Constant = ConstantTermBox->isChecked();
    return choice;
}

FitSettings TMainForm::CurrentFitSettings() const {
    FitSettings settings;
    settings.UpperMargin = state_.UpperMarginFactor;
    settings.LowerMargin = state_.LowerMarginFactor;
    const int item = WeightList->currentIndex();
    if (item >= 0 && item < static_cast<int>(std::size(WeightItems)))
        settings.Weights = WeightItems[item].Weights;
    return settings;
}

void TMainForm::ConvertButtonClick() {
    const std::string text = ToUtf8(ConversionEdit->text());
    const ConversionFn convert = Conversion();
    for (const std::string& value : SplitConversionInput(text)) {
        std::vector<std::string>* inputs = ConversionInputs(state_, state_.ViewMode);
        if (inputs == nullptr) break;
        inputs->push_back(value);
        AddConversionRow(convert(state_, value));
    }
    ConversionList->scrollToBottom();
    ConversionEdit->clear();
    ConversionEdit->setFocus();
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
    if (watched == FitButton && event->type() == QEvent::MouseButtonPress)
        FitButtonMouseDown(static_cast<QMouseEvent*>(event)->modifiers());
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

// ---- Copy, paste, help, About and quit ----

namespace {

// The clipboard's picture of an image, pixel by pixel as 0xAARRGGBB.
Picture PictureOf(const QImage& source) {
    Picture picture;
    if (source.isNull()) return picture;
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    picture.Width = image.width();
    picture.Height = image.height();
    picture.Pixels.reserve(static_cast<std::size_t>(picture.Width) *
                           static_cast<std::size_t>(picture.Height));
    for (int y = 0; y < picture.Height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        picture.Pixels.insert(picture.Pixels.end(), line, line + picture.Width);
    }
    return picture;
}

} // namespace

ShownContents TMainForm::CurrentShownContents() const {
    ShownContents shown;
    switch (state_.ViewMode) {
    case ViewCurve:
        shown.CurvePicture = PictureOf(CurveImage->pixmap().toImage());
        break;
    case ViewYToX:
    case ViewXToY: {
        const QTreeWidgetItem* header = ConversionList->headerItem();
        shown.ListColumn0Caption = ToUtf8(header->text(0));
        shown.ListColumn1Caption = ToUtf8(header->text(1));
        for (int i = 0; i < ConversionList->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = ConversionList->topLevelItem(i);
            shown.ListRows.push_back({ToUtf8(item->text(0)), ToUtf8(item->text(1))});
        }
        break;
    }
    case ViewReport: {
        // The text box keeps lines, not their ends; the report's lines end in CR LF.
        QString text = ReportMemo->toPlainText();
        text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        shown.ReportText = ToUtf8(text);
        break;
    }
    default:
        break;
    }
    return shown;
}

void TMainForm::CopyToClipboard() {
    if (state_.ViewMode == ViewSamples) {
        if (sampleView_.Ok) services_.Clipboard.PutText(SampleTableCopyText(sampleView_));
        return;
    }
    CopyCommand(state_.ViewMode, table_, CurrentShownContents(), services_.Clipboard);
}

void TMainForm::PasteFromClipboard() {
    if (state_.ViewMode == ViewSamples) {
        // Samples pasted from a spreadsheet: its lines end the samples' text.
        if (!services_.Clipboard.HasText()) return;
        QString text = FromUtf8(services_.Clipboard.GetText());
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QString current = SampleEdit->toPlainText();
        if (!current.isEmpty() && !current.endsWith(QLatin1Char('\n')))
            current += QLatin1Char('\n');
        SampleEdit->setPlainText(current + text);
        SampleTabs->setCurrentIndex(SampleInputTab);
        SampleEdit->setFocus();
        return;
    }
    const PasteOutcome outcome = PasteCommand(state_, table_, services_.Clipboard, Conversion());
    switch (outcome.Changed) {
    case PasteOutcome::Target::DataTable:
        DataGrid->RefreshCells();
        break;
    case PasteOutcome::Target::ConversionList:
        for (const ConversionRow& row : outcome.Rows)
            AddConversionRow(row);
        ConversionList->scrollToBottom();
        break;
    case PasteOutcome::Target::None:
        break;
    }
}

// ---- Sample results view and the log axis ----

void TMainForm::CreateSampleView() {
    SampleCvLabel = MakeLabel(ViewPanel, "SampleCvLabel");
    SampleCvEdit = Make<QLineEdit>(ViewPanel, "SampleCvEdit");
    SampleCvEdit->setText(QString::fromUtf8(ControlPlaceOf("SampleCvEdit").Caption));
    Place(SampleCvEdit);
    SampleCvLabel->setBuddy(SampleCvEdit);
    SampleLevelLabel = MakeLabel(ViewPanel, "SampleLevelLabel");
    SampleLevelEdit = Make<QLineEdit>(ViewPanel, "SampleLevelEdit");
    SampleLevelEdit->setText(QString::fromUtf8(ControlPlaceOf("SampleLevelEdit").Caption));
    Place(SampleLevelEdit);
    SampleLevelLabel->setBuddy(SampleLevelEdit);
    SampleRunButton = MakeButton(ViewPanel, "SampleRunButton");

    SampleTabs = Make<QTabWidget>(ViewPanel, "SampleTabs");
    Place(SampleTabs);
    SampleEdit = Make<QPlainTextEdit>(SampleTabs, "SampleEdit");
    SampleEdit->setFont(FixedFont());
    SampleEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    SampleEdit->setPlaceholderText(
        QString::fromUtf8("每行一个样品的响应值，复孔以Tab或空格分隔；然后按“计算”。"));
    SampleTabs->addTab(SampleEdit, QString::fromUtf8("样品输入(&I)"));

    auto* results = Make<QWidget>(SampleTabs, "SampleResults");
    auto* layout = new QVBoxLayout(results);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    SampleSummary = Make<QLabel>(results, "SampleSummary");
    SampleSummary->setWordWrap(true);
    SampleSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SampleTable = MakeTable(results, "SampleTable", {34, 34, 50, 58, 44, 62, 62, 160});
    {
        // A size smaller, so that a row with its flag fits the page's width.
        QFont font = SampleTable->font();
        font.setPixelSize(WindowFontPixels - 1);
        SampleTable->setFont(font);
        SampleTable->setIndentation(0);
    }
    layout->addWidget(SampleSummary);
    layout->addWidget(SampleTable, 1);
    SampleTabs->addTab(results, QString::fromUtf8("结果(&E)"));

    StandardTable = MakeTable(SampleTabs, "StandardTable", {70, 60, 36, 70, 60, 90});
    SampleTabs->addTab(StandardTable, QString::fromUtf8("标准品回收(&K)"));
    ProfileImage = Make<QLabel>(SampleTabs, "ProfileImage");
    ProfileImage->setAlignment(Qt::AlignCenter);
    SampleTabs->addTab(ProfileImage, QString::fromUtf8("精密度曲线(&J)"));
}

void TMainForm::ShowSamples() {
    state_.ViewMode = ViewSamples;
    UpdateView();
    if (sampleView_.Ok)
        SampleTable->setFocus();
    else {
        SampleTabs->setCurrentIndex(SampleInputTab);
        SampleEdit->setFocus();
    }
}

void TMainForm::SampleRunButtonClick() {
    const CollectOptions options = CurrentCollectOptions();
    SampleViewRequest request;
    std::string error;
    if (!ReadSampleLevels(ToUtf8(SampleCvEdit->text()), ToUtf8(SampleLevelEdit->text()),
                          options.DecimalSeparator, request.Levels, error)) {
        services_.Messages.Show(ErrorCaption, error, MessageIcon::Error, MessageButtons::Ok);
        return;
    }
    request.Standards = collected_;
    request.Model = CurrentModelChoice();
    request.Settings = CurrentFitSettings();
    request.Options = options;
    request.SamplesText = ToUtf8(SampleEdit->toPlainText());
    SampleView view = RunSampleView(request);
    if (!view.Ok) {
        services_.Messages.Show(ErrorCaption, view.Error, MessageIcon::Error, MessageButtons::Ok);
        return;
    }
    sampleView_ = std::move(view);
    // The conversions are checked against the working range at this limit too.
    limits_ = ComputeTrustLimits(state_.Fit, collected_, options, request.Levels);
    ShowSampleResults();
    SampleTabs->setCurrentIndex(SampleResultTab);
    SampleTable->setFocus();
}

void TMainForm::ShowSampleResults() {
    const SampleView& v = sampleView_;
    QString summary;
    for (const std::string& line : v.Summary)
        summary += (summary.isEmpty() ? QString() : QStringLiteral("\n")) + FromUtf8(line);
    SampleSummary->setText(summary);
    FillTable(SampleTable, v.SampleHeader, v.SampleRows, v.SampleOutside);
    FillTable(StandardTable, v.StandardHeader, v.StandardRows, v.StandardFlagged);
    for (int r = 0; r < SampleTable->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = SampleTable->topLevelItem(r);
        item->setToolTip(7, item->text(7));
    }
    ProfileImage->clear();
    if (!v.Ok) return;
    if (!v.Batch.HasPrecision) {
        ProfileImage->setText(FromUtf8("没有精密度曲线：" + v.Batch.PrecisionMessage));
        return;
    }
    // The page of a tab: the tab widget below its tab bar, inside the page's frame.
    const QSize size(SampleTabs->width() - 6,
                     SampleTabs->height() - SampleTabs->tabBar()->sizeHint().height() - 6);
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ProfilePlotInput input;
    input.Model = &v.Batch.Precision;
    input.Range = v.Batch.Range.Range;
    input.CvLimit = v.Batch.Range.Settings.CvLimit;
    input.XTitle = "浓度（对数刻度）";
    input.YTitle = "CV %";
    DrawResult drawing;
    {
        QtCanvas canvas(picture, ProfileImage->font());
        drawing = DrawPrecisionProfile(canvas, input);
    }
    if (!drawing.Drawn) {
        ProfileImage->setText(FromUtf8("没有精密度曲线：" + drawing.FaultText));
        return;
    }
    ProfileImage->setPixmap(QPixmap::fromImage(picture));
}

void TMainForm::LogAxisBoxClick() {
    // The picture belongs to the last fit; without a curve there is nothing to redraw.
    if (!CurveAvailable(state_.Fit.Status) || state_.PointCount < 1) return;
    if (!DrawCurveIntoImage()) ShowCalculationError(services_.Messages);
}

void TMainForm::ShowHelp() {
    HelpCommand(programFolder_, services_.Documents, services_.Messages);
}

void TMainForm::ShowAbout(Qt::KeyboardModifiers modifiers) {
    AboutCommand((modifiers & Qt::ShiftModifier) != 0, (modifiers & Qt::ControlModifier) != 0,
                 (modifiers & Qt::AltModifier) != 0, services_.Messages);
}

void TMainForm::Quit() {
    close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (CloseQuery(table_, services_.Messages))
        event->accept();
    else
        event->ignore();
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    // Enter that no control used presses the default button, if it is there.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && ConvertButton->isDefault() && ConvertButton->isVisible() &&
        ConvertButton->isEnabled()) {
        event->accept();
        ConvertButton->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tavelo
