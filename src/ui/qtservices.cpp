// Qt implementations of the platform services.
#include "ui/qtservices.h"
#include "ui/qtext.h"

#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace tavelo {

namespace {

// Message texts break lines with "\r" (or "\r\n"); QMessageBox expects "\n".
QString MessageText(const std::string& text) {
    QString result = FromUtf8(text);
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

MessageResult QtMessageService::Show(const std::string& caption, const std::string& text,
                                     MessageIcon icon, MessageButtons buttons) {
    const bool yesNo = buttons == MessageButtons::YesNo;
    QMessageBox box(BoxIcon(icon), FromUtf8(caption), MessageText(text),
                    yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, owner_.data());
    box.setDefaultButton(yesNo ? QMessageBox::Yes : QMessageBox::Ok);
    const int answer = box.exec();
    if (!yesNo) return MessageResult::Ok;
    return answer == QMessageBox::Yes ? MessageResult::Yes : MessageResult::No;
}

bool QtClipboardService::HasText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && data->hasText();
}

std::string QtClipboardService::GetText() {
    return ToUtf8(QGuiApplication::clipboard()->text());
}

void QtClipboardService::PutText(const std::string& text) {
    QGuiApplication::clipboard()->setText(FromUtf8(text));
}

void QtClipboardService::PutPicture(const Picture& picture) {
    if (picture.Width <= 0 || picture.Height <= 0 ||
        picture.Pixels.size() <
            static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height))
        return;
    QImage image(picture.Width, picture.Height, QImage::Format_ARGB32);
    for (int y = 0; y < picture.Height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < picture.Width; ++x)
            line[x] =
                picture
                    .Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.Width) +
                            static_cast<std::size_t>(x)];
    }
    QGuiApplication::clipboard()->setImage(image);
}

QtDocumentService::QtDocumentService(QString opener)
    : opener_(std::move(opener)), openers_(std::make_unique<QObject>()) {}

QtDocumentService::~QtDocumentService() = default;

int QtDocumentService::RunningOpeners() const {
    return static_cast<int>(openers_->findChildren<QProcess*>(Qt::FindDirectChildrenOnly).size());
}

bool QtDocumentService::OpenDocument(const std::string& path) {
    const QString file = FromUtf8(path);
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable()) return false;

    const QString opener = QStandardPaths::findExecutable(opener_);
    if (opener.isEmpty()) {
        ShowInViewer(file);
        return true;
    }
    // The opener's exit status is the only sign of failure: it starts the
    // associated application and ends with 0, or reports on standard error
    // and ends with another status. Its standard error stays the program's.
    auto* process = new QProcess(openers_.get());
    process->setProgram(opener);
    process->setArguments({QUrl::fromLocalFile(info.absoluteFilePath()).toString()});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(process, &QProcess::finished, openers_.get(),
                     [this, process, file](int exitCode, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || exitCode != 0) ShowInViewer(file);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, openers_.get(),
                     [this, process, file](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) return;
                         ShowInViewer(file);
                         process->deleteLater();
                     });
    process->start();
    return true;
}

void QtDocumentService::ShowInViewer(const QString& file) {
    if (viewer_.isNull()) {
        auto* dialog = new QDialog(owner_.data(), Qt::Window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setObjectName(QStringLiteral("DocumentViewer"));
        auto* browser = new QTextBrowser(dialog);
        browser->setObjectName(QStringLiteral("DocumentBrowser"));
        // Links to other places of the document or to files beside it are
        // followed here; links to the web go to the desktop, if it can.
        browser->setOpenExternalLinks(true);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        auto* layout = new QVBoxLayout(dialog);
        layout->addWidget(browser);
        layout->addWidget(buttons);
        dialog->resize(720, 560);
        viewer_ = dialog;
    }
    auto* browser = viewer_->findChild<QTextBrowser*>(QStringLiteral("DocumentBrowser"));
    browser->setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()),
                       QTextDocument::HtmlResource);
    const QString title = browser->documentTitle();
    viewer_->setWindowTitle(title.isEmpty() ? QFileInfo(file).fileName() : title);
    viewer_->show();
    viewer_->raise();
    viewer_->activateWindow();
}

QTranslator* InstallToolkitTranslation(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

} // namespace tavelo
