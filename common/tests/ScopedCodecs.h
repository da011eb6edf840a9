#pragma once
// Codecs of a test in the process-wide registry for the lifetime of the object.

#include "common/graphics/KorGraphics.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

// Registers the codecs through the registry's own RegisterCodec (so that a null class or
// one already present is ignored as ever) and takes out again, rows and format entries,
// those it added: the registry is left as the test found it, also when every case of the
// program runs in one process.
class ScopedCodecRegistration {
public:
    explicit ScopedCodecRegistration(std::initializer_list<TKorGraphicCodecClass> Codecs)
    {
        TKorGraphicManager* manager = GetKorGraphicManager();
        TKorGraphicManager::Lock();
        for (TKorGraphicCodecClass codec : Codecs) {
            bool known = !codec || Registered(*manager, codec);
            manager->RegisterCodec(codec);
            if (!known && Registered(*manager, codec))
                added.push_back(codec);
        }
        TKorGraphicManager::Unlock();
    }
    ~ScopedCodecRegistration()
    {
        TKorGraphicManager* manager = GetKorGraphicManager();
        TKorGraphicManager::Lock();
        auto ours = [this](TKorGraphicCodecClass codec) {
            return std::find(added.begin(), added.end(), codec) != added.end();
        };
        auto& rows = manager->Codecs;
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [&](const TKorGraphicCodecInfo& row) { return ours(row.CodecClass); }),
                   rows.end());
        for (int i = manager->FormatEntries.Count() - 1; i >= 0; --i)
            if (ours(static_cast<TKorFormatEntry*>(manager->FormatEntries.Items(i))->CodecClass))
                manager->FormatEntries.Delete(i);
        TKorGraphicManager::Unlock();
    }
    ScopedCodecRegistration(const ScopedCodecRegistration&) = delete;
    ScopedCodecRegistration& operator=(const ScopedCodecRegistration&) = delete;

private:
    static bool Registered(const TKorGraphicManager& Manager, TKorGraphicCodecClass Codec)
    {
        const auto& rows = Manager.CodecRows();
        return std::any_of(rows.begin(), rows.end(),
                           [Codec](const TKorGraphicCodecInfo& row) { return row.CodecClass == Codec; });
    }

    std::vector<TKorGraphicCodecClass> added;
};
