#pragma once
// The fixed values of the five presentation modules: what each answers the host for its
// place in the menus and under which number it keeps its settings, and the texts of the
// frame's own messages. Each module takes its record from here.

#include <QString>

#include <cstdint>

enum class TModuleKind : uint8_t { Slideshow, Photobook, WebAlbum, Report, Weblog };
constexpr int ModuleKindCount = 5;

struct TModuleValues {
    QString Name; // "slideshow", "photobook", "webalbum", "report", "weblog"
    int ModuleId = 0;
    int SortOrder = 0;
    int Capabilities = 0;
    int ImageIndex = 0;
    // Menu caption, hint and the letter of the export shortcut (empty: no shortcut).
    QString Caption;
    QString Hint;
    QString ShortCutText;
    // The write-protection warning: both joined by a blank.
    QString ReadOnlyWarning;
    QString ReadOnlyNoSave;
    // Patterns of the answers of the commands a module lacks, filled with the command's name.
    QString NotImplemented;
    QString NotSupported;
};

const TModuleValues& ModuleValues(TModuleKind Kind);

// Modifier bits of a shortcut value (the low byte is the key code).
constexpr uint16_t scShift = 0x2000;
constexpr uint16_t scCtrl = 0x4000;
constexpr uint16_t scAlt = 0x8000;

// Ctrl + the key of the text's first character (letters as capitals); 0 for an empty text
// or a character that no key stands for.
uint16_t CtrlShortCut(const QString& Text);
