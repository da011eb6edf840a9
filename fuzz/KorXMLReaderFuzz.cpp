// Feeds arbitrary bytes to the reader of the design scripts' item tree: every input must
// end in a tree or a clean "Invalid file format". A tree that was read must write, read
// back and write out the same bytes again, and its attribute values must decode or fail
// cleanly.

#include "modules/photobook/design/KorXML.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QByteArray Written(const TKorXMLItem& item)
{
    TMemoryStream s;
    {
        TKorXMLWriter w(s);
        w.WriteHeader();
        w.WriteRootItem(item);
    }
    return s.Memory();
}

std::shared_ptr<TKorXMLItem> Read(const QByteArray& bytes)
{
    auto root = TKorXMLItem::Create();
    TMemoryStream s;
    s.WriteBuffer(bytes.constData(), bytes.size());
    s.SetPosition(0);
    TKorXMLReader r(s);
    r.ReadHeader();
    r.ReadRootItem(*root);
    return root;
}

void Touch(const TKorXMLItem& item, int& seen)
{
    if (++seen > 2000)
        return;
    for (const char* name : {"id", "type", "title", "x"}) {
        try {
            (void)item.GetProp(QLatin1String(name));
        } catch (const EConvertError&) {
            // a malformed character reference: a clean error
        }
        (void)item.PropExists(QLatin1String(name));
    }
    for (int i = 0; i < item.GetCount(); ++i)
        Touch(*item.GetItems(i), seen);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::shared_ptr<TKorXMLItem> root;
    try {
        root = Read(bytes);
    } catch (const EKorXMLError&) {
        return 0;
    }
    int seen = 0;
    Touch(*root, seen);
    if (root->GetName().isEmpty())
        return 0; // the data ended before any element: nothing to write

    const QByteArray first = Written(*root);
    QByteArray second;
    try {
        second = Written(*Read(first));
    } catch (const EKorXMLError&) {
        std::fprintf(stderr, "Written and not read back:\n%s\n", first.constData());
        std::abort();
    }
    if (second != first) {
        std::fprintf(stderr, "Written:\n%s\nWritten again:\n%s\n", first.toPercentEncoding("<>/=\" ").constData(),
                     second.toPercentEncoding("<>/=\" ").constData());
        std::abort();
    }
    return 0;
}
