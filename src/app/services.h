// Platform services the window and its core reach through small interfaces:
// modal message boxes, the clipboard and the desktop's document opener. The
// Qt window supplies the real implementations; tests use the recording
// doubles of app/recording_services.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavelo {

enum class MessageIcon { None, Error, Information };
enum class MessageButtons { Ok, YesNo };
enum class MessageResult { Ok, Yes, No };

// A modal message box. Texts are UTF-8. Returns the button the user pressed
// (Ok for an OK box).
class MessageService {
public:
    virtual ~MessageService() = default;
    virtual MessageResult Show(const std::string& caption, const std::string& text,
                               MessageIcon icon, MessageButtons buttons) = 0;
};

// A picture for the clipboard, independent of any toolkit: Width x Height
// pixels, row by row from the top, each 0xAARRGGBB.
struct Picture {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;
};

// The system clipboard. Texts are UTF-8.
class ClipboardService {
public:
    virtual ~ClipboardService() = default;
    virtual bool HasText() = 0;
    // The clipboard's text, empty when it holds none.
    virtual std::string GetText() = 0;
    virtual void PutText(const std::string& text) = 0;
    virtual void PutPicture(const Picture& picture) = 0;
};

// Opens a document with the application the desktop associates with it (an
// implementation may show it in a window of its own where the desktop cannot).
// Returns false when the document could not be shown.
class DocumentService {
public:
    virtual ~DocumentService() = default;
    virtual bool OpenDocument(const std::string& path) = 0;
};

} // namespace tavelo
