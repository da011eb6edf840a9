#pragma once
// The map entries: every map the program shows, a global map (a description file of the
// user's standard maps) or an album or project map, is opened through a TMapConfigReader
// (declared with the album contract, implemented here) and passed around as an IMapEntry.
// The entry knows the map's name, centre and bounding box, opens the drawable map object
// on demand (tile decryption, the user's hidden layers) and keeps the map's saved view in
// the view store (MapStates.h).

#include "model/KartivaMapIntf.h"
#include "model/mapentries/MapStates.h"
#include "platform/com/ComObject.h"

#include <QList>

extern const char* const SMapLoadError;       // "Error loading map:"
extern const char* const SMapNoMapFile;       // "No map file found."
extern const char* const SMapNoConfiguration; // "Error: no configuration."
extern const char* const SMapElementsFailed;  // "Kartenelemente konnten nicht geladen werden"
extern const char* const SMapConfigFailed;    // "Kartenkonfiguration konnten nicht geladen werden"
extern const char* const SMapLoadHint;        // "Hinweis: Bitte überprüfen Sie, ..." (after CR LF CR LF)

class TMapEntryImpl : public TComObject<IMapEntry> {
public:
    // Raise the reader's error text when the map cannot be opened.
    static ComPtr<IMapEntry> CreateFromFile(const QString& FileName, IMapController* Controller);
    static ComPtr<IMapEntry> CreateFromAlbumMap(IOrvelaMap* AlbumMap, IMapController* Controller);

    QString GetFileName() override;
    ComPtr<IOrvelaMap> GetAlbumMap() override;
    ComPtr<IMapConfig> GetMapConfig() override;
    ComPtr<IXMLKartivaMap> GetMapSchema() override;
    ComPtr<IMapObject> GetMapObject() override;
    QString GetName() override;
    void GetCenter(double& X, double& Y) override;
    TMapBox GetBoundingBox() override;
    int GetTag() override { return tag_; }
    void SetTag(int Value) override { tag_ = Value; }
    void ReleaseMapObject() override;
    bool GetViewState(IOrvelaProject* Project, int& Scale, double& X, double& Y) override;
    void SetViewState(int Scale, double X, double Y) override;

    TMapConfigReader& Reader() { return *reader_; }

protected:
    ~TMapEntryImpl() override;

private:
    explicit TMapEntryImpl(std::unique_ptr<TMapConfigReader> Reader);
    static ComPtr<IMapEntry> Make(std::unique_ptr<TMapConfigReader> Reader, const QString& ErrorText);
    void RestoreLayers();
    void SaveLayers();

    std::unique_ptr<TMapConfigReader> reader_;
    ComPtr<IMapObject> mapObject_;
    double centerX_ = 0;
    double centerY_ = 0;
    TMapBox box_{1.7e308, 1.7e308, -1.7e308, -1.7e308};
    Guid sharedKey_{};
    int tag_ = 0;
};

// Removes a saved view: the project's when its "SameBounding" is set, else the map's own.
void DeleteMapViewState(const TMapConfigReader& Reader, IOrvelaProject* Project);
// By name, without regard to case, in the user's locale; equal names may change places.
void SortMapEntryList(QList<ComPtr<IMapEntry>>& List);

// The start of the entries in a program or module: its view store is made and loaded and
// the map readers are installed into the description library. FinishMapEntries saves the
// views and frees the store (after the last entry went).
void InitMapEntries();
void FinishMapEntries();
