#pragma once
// The thumbnail cache as the map overlays and the presentation's map section see it:
// thumbnails by picture id, with the lock balance and the access brackets.

#include "common/graphics/KorGraphics.h"
#include "controls/tests/ObjectLoaderStub.h"

#include <QImage>
#include <QMap>
#include <gtest/gtest.h>

#include <memory>

class TThumbCache : public TObjectLoaderStub {
public:
    QMap<int, std::shared_ptr<TKorGraphic>> Thumbs;
    int Locks = 0;
    int AccessDepth = 0;
    int AccessCalls = 0;

    // A thumbnail of one colour under a picture id.
    void Put(int Id, int Width, int Height, QRgb Color)
    {
        QImage Image(Width, Height, QImage::Format_ARGB32);
        Image.fill(Color);
        auto Graphic = TKorGraphic::Create();
        Graphic->Assign(Image);
        Thumbs[Id] = std::move(Graphic);
    }

    uint16_t RegisterClass(const TObjLoadEvent&, const TObjLoadEvent&, const TObjLoadEvent&, uint16_t, bool, bool,
                           bool) override
    {
        return 1;
    }
    TObject* GetObject(uint16_t, const Variant& Key, bool LoadNow) override
    {
        EXPECT_FALSE(LoadNow) << "nothing is loaded for drawing";
        auto It = Thumbs.find(Key.AsInteger());
        if (It == Thumbs.end() || !*It)
            return nullptr;
        ++Locks;
        return It->get();
    }
    bool IsLoaded(uint16_t, const Variant& Key) override { return Thumbs.contains(Key.AsInteger()); }
    void UnlockObject(uint16_t, const Variant&) override { --Locks; }
    void BeginAccess() override
    {
        ++AccessDepth;
        ++AccessCalls;
    }
    void EndAccess() override { --AccessDepth; }
};
