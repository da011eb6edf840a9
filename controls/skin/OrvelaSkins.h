#pragma once
// The skin library: the default skin and the built-in skins with their display names,
// offered as numbered string and raw-data resources. The library is part of the program
// here; a test may put another library (or none) in its place.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class TSkinLibrary {
public:
    virtual ~TSkinLibrary() = default;
    // Text of string resource Id; empty when there is none.
    virtual QString LoadStringResource(int Id) const = 0;
    // Raw-data resource Id; none when missing.
    virtual std::optional<QByteArray> LoadRawData(int Id) const = 0;
};

inline constexpr int SkinNameStringBase = 10;    // string 10 + n: name of built-in skin n
inline constexpr int DefaultSkinResource = 1001; // the default skin
inline constexpr int BuiltInSkinResourceBase = 1010; // 1010 + n: built-in skin n

// The program's own library: plain compressed stored skins made from the skin
// descriptions below, built once on first use.
std::unique_ptr<TSkinLibrary> CreateBuiltInSkinLibrary();

// Opens the library through the current factory (the built-in one unless a test set
// another; a factory answering null means that no library can be opened).
using TSkinLibraryFactory = std::function<std::unique_ptr<TSkinLibrary>()>;
void SetSkinLibraryFactory(TSkinLibraryFactory Factory); // empty: the built-in library
std::unique_ptr<TSkinLibrary> OpenSkinLibraryInstance();

// Skin description (JSON) of the default skin and of built-in skin n; empty past the end.
QByteArray DefaultSkinDescription();
QByteArray BuiltInSkinDescription(int Index);
int BuiltInSkinCount();
