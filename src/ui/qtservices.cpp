// Qt implementations of the platform services.
#include "ui/qtservices.h"
#include "ui/qtext.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QTranslator>
#include <QUrl>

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

bool QtDocumentService::OpenDocument(const std::string& path) {
    const QString file = FromUtf8(path);
    if (!QFileInfo(file).isFile()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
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
