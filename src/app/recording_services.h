// Recording doubles of the platform services, for tests: they keep every call
// and answer from a script instead of showing or touching anything.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/services.h"

namespace tavelo {

struct RecordedMessage {
    std::string Caption;
    std::string Text;
    MessageIcon Icon = MessageIcon::None;
    MessageButtons Buttons = MessageButtons::Ok;
};

// Keeps every message shown. An OK box answers Ok; a Yes/No box answers the
// next queued reply, or DefaultYesNoReply when the queue is empty.
class RecordingMessageService : public MessageService {
public:
    std::vector<RecordedMessage> Messages;
    std::deque<MessageResult> QueuedReplies;
    MessageResult DefaultYesNoReply = MessageResult::Yes;

    MessageResult Show(const std::string& caption, const std::string& text, MessageIcon icon,
                       MessageButtons buttons) override {
        Messages.push_back({caption, text, icon, buttons});
        if (buttons == MessageButtons::Ok) return MessageResult::Ok;
        if (QueuedReplies.empty()) return DefaultYesNoReply;
        MessageResult reply = QueuedReplies.front();
        QueuedReplies.pop_front();
        return reply;
    }
};

// An in-memory clipboard: putting a text replaces any picture and vice versa,
// as on a real clipboard.
class RecordingClipboardService : public ClipboardService {
public:
    std::optional<std::string> Text;
    std::optional<Picture> Image;
    int PutTextCount = 0;
    int PutPictureCount = 0;

    bool HasText() override { return Text.has_value(); }
    std::string GetText() override { return Text.value_or(std::string()); }
    void PutText(const std::string& text) override {
        Text = text;
        Image.reset();
        ++PutTextCount;
    }
    void PutPicture(const Picture& picture) override {
        Image = picture;
        Text.reset();
        ++PutPictureCount;
    }
};

// Records every path it is asked to open and answers Succeeds.
class RecordingDocumentService : public DocumentService {
public:
    std::vector<std::string> OpenedPaths;
    bool Succeeds = true;

    bool OpenDocument(const std::string& path) override {
        OpenedPaths.push_back(path);
        return Succeeds;
    }
};

} // namespace tavelo
