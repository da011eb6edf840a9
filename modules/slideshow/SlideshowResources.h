#pragma once
// The files the module carries into every package, byte for byte: the player's movies
// (made at build time as minimal valid movies: the logic "ov_lgk.swf", a loader per stage
// size and the detection movie of the web pages), the three web pages and the picture of
// the page shown without a Flash player.

#include <QByteArray>

#include <cstddef>

struct TSlideshowResourceEntry {
    const char* Name;
    const unsigned char* Data;
    size_t Size;
};

// Made at build time.
extern const TSlideshowResourceEntry SlideshowResourceTable[];
extern const int SlideshowResourceCount;

// Resource names.
constexpr const char* SFlashLogic = "FLASH_LOGIC";
constexpr const char* SFlashDetection = "FLASH_DETECTION";
constexpr const char* SWebHtmlStart = "WEB_HTML_START";
constexpr const char* SWebHtmlContent = "WEB_HTML_CONTENT";
constexpr const char* SWebHtmlAlternate = "WEB_HTML_ALTERNATE";
constexpr const char* SWebGifAlternate = "WEB_GIF_ALTERNATE";

// The bytes of a resource; raises when the module has none of that name.
QByteArray SlideshowResource(const QString& Name);
// "FLASH_LOADER_MODE_<n>_SWF", the loader of a stage (n 1 to 3).
QString LoaderResourceName(int Mode);
