// Qt implementations of the platform services.
#include "ui/mainform_fixture.h"
#include "ui/qtservices.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QTimer>

namespace tavelo {
namespace {

struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Shows one box through the service and answers it with `answer`.
MessageResult ShowAndAnswer(MessageService& service, MessageIcon icon, MessageButtons buttons,
                            QMessageBox::StandardButton answer, SeenBox& seen) {
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
        box->button(answer)->click();
    });
    return service.Show("退出", "第一行\r第二行    ", icon, buttons);
}

TEST(QtMessageServiceTest, ShowsCaptionTextIconAndButtonsAndReturnsTheAnswer) {
    QtMessageService service;
    SeenBox seen;
    EXPECT_EQ(ShowAndAnswer(service, MessageIcon::Information, MessageButtons::YesNo,
                            QMessageBox::No, seen),
              MessageResult::No);
    EXPECT_EQ(seen.title, Utf8("退出"));
    EXPECT_EQ(seen.text, Utf8("第一行\n第二行    "));
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);

    EXPECT_EQ(
        ShowAndAnswer(service, MessageIcon::Error, MessageButtons::YesNo, QMessageBox::Yes, seen),
        MessageResult::Yes);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);

    EXPECT_EQ(ShowAndAnswer(service, MessageIcon::None, MessageButtons::Ok, QMessageBox::Ok, seen),
              MessageResult::Ok);
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

TEST(QtClipboardServiceTest, TextAndPictureReplaceEachOther) {
    QtClipboardService clipboard;
    clipboard.PutText("x\ty\r\n1\t中\r\n");
    EXPECT_TRUE(clipboard.HasText());
    EXPECT_EQ(clipboard.GetText(), "x\ty\r\n1\t中\r\n");

    Picture picture;
    picture.Width = 2;
    picture.Height = 1;
    picture.Pixels = {0xFFFF0000u, 0xFF0000FFu};
    clipboard.PutPicture(picture);
    EXPECT_FALSE(clipboard.HasText());
    const QImage image = QGuiApplication::clipboard()->image();
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(image.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(image.pixel(1, 0), 0xFF0000FFu);
}

TEST(QtDocumentServiceTest, AMissingFileFails) {
    QtDocumentService documents;
    EXPECT_FALSE(documents.OpenDocument("/nonexistent/Help/EIA_Readme.htm"));
}

} // namespace
} // namespace tavelo
