#pragma once
// Design templates: a ZIP archive (extension ".ovt") holding the files of one or more
// designs and the XML manifest "tmps" that describes the template and its designs. The
// presentation modules read the manifest through IOrvelinaTemplate and IOVTemplateItem
// and extract the files they need.

#include "common/base/XClasses.h" // IStream
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/xml/XmlDom.h"

#include <QString>
#include <memory>

namespace platform::zip {
class ZipReader;
}

constexpr Guid IID_IOrvelinaTemplate = "{1216FFAC-A13A-4375-BE26-15001316758C}"_guid;
constexpr Guid IID_IOVTemplateItem = "{AB7D1693-FF32-4773-905D-98985F2499ED}"_guid;

// Item families the modules select by.
constexpr int16_t tfSlideshow = 1;
constexpr int16_t tfPageDesign = 2;

class IOVTemplateItem : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOVTemplateItem;

    virtual int16_t GetFamily() = 0;                          // 3
    virtual void SetFamily(int16_t Value) = 0;                // 4
    virtual QString GetMode() = 0;                            // 5
    virtual void SetMode(const QString& Text) = 0;            // 6
    virtual QString GetName() = 0;                            // 7
    virtual void SetName(const QString& Text) = 0;            // 8
    virtual QString GetDescription() = 0;                     // 9
    virtual void SetDescription(const QString& Text) = 0;     // 10
    virtual QString GetSource() = 0;                          // 11
    virtual void SetSource(const QString& Text) = 0;          // 12
    virtual QString GetPreviewImage() = 0;                    // 13
    virtual void SetPreviewImage(const QString& Text) = 0;    // 14
    virtual int GetFileCount() = 0;                           // 15
    virtual QString GetFileSource(int Index) = 0;             // 16
    virtual QString GetFileTarget(int Index) = 0;             // 17
    virtual void SetScriptType(int16_t Value) = 0;            // 18
    virtual int16_t GetScriptType() = 0;                      // 19

protected:
    ~IOVTemplateItem() = default;
};

class IOrvelinaTemplate : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelinaTemplate;

    virtual QString GetName() = 0;                                          // 3
    virtual void SetName(const QString& Text) = 0;                          // 4
    virtual QString GetDescription() = 0;                                   // 5
    virtual void SetDescription(const QString& Text) = 0;                   // 6
    virtual QString GetPreviewImage() = 0;                                  // 7
    virtual void SetPreviewImage(const QString& Text) = 0;                  // 8
    virtual int GetItemCount() = 0;                                         // 9
    virtual ComPtr<IOVTemplateItem> GetItem(int Index) = 0;                 // 10
    // TargetFolder ends with a path delimiter. Empty when there is no such entry or the
    // extraction failed; a name that would leave the folder is refused that way too.
    virtual QString ExtractFile(const QString& EntryName, const QString& TargetFolder) = 0; // 11
    // As ExtractFile under NewName (EntryName when empty); failures raise.
    virtual QString ExtractFileAs(const QString& EntryName, const QString& NewName,
                                  const QString& TargetFolder) = 0;         // 12
    virtual void ExtractToStream(const QString& EntryName, IStream* Stream) = 0; // 13
    virtual QString GetFileName() = 0;                                      // 14
    virtual void SaveManifest() = 0;                                        // 15

protected:
    ~IOrvelinaTemplate() = default;
};

enum class TTemplateOpenMode { tomReadOnly, tomReadWrite };

extern const char* const SInvalidTemplate; // "Invalid template '%s'"

class TOrvelinaTemplate : public TComObject<IOrvelinaTemplate>, public TObject {
public:
    // Raises "Invalid template '%s'" for a file that is no ZIP archive, lacks the manifest
    // or holds an unreadable one.
    TOrvelinaTemplate(const QString& FileName, TTemplateOpenMode Mode = TTemplateOpenMode::tomReadOnly);
    static ComPtr<TOrvelinaTemplate> Create(const QString& FileName,
                                            TTemplateOpenMode Mode = TTemplateOpenMode::tomReadOnly);

    QString GetName() override;
    void SetName(const QString& Text) override;
    QString GetDescription() override;
    void SetDescription(const QString& Text) override;
    QString GetPreviewImage() override;
    void SetPreviewImage(const QString& Text) override;
    int GetItemCount() override;
    ComPtr<IOVTemplateItem> GetItem(int Index) override;
    QString ExtractFile(const QString& EntryName, const QString& TargetFolder) override;
    QString ExtractFileAs(const QString& EntryName, const QString& NewName, const QString& TargetFolder) override;
    void ExtractToStream(const QString& EntryName, IStream* Stream) override;
    QString GetFileName() override;
    void SaveManifest() override;

protected:
    ~TOrvelinaTemplate() override;

private:
    void Open();
    platform::xml::XmlElement Root(); // made when missing
    QString EntryOf(const QString& EntryName) const; // stored name, or empty
    QString Extract(const QString& Entry, const QString& Name, const QString& TargetFolder);

    QString FileName;
    TTemplateOpenMode Mode;
    platform::xml::XmlDocument Manifest;
    std::unique_ptr<platform::zip::ZipReader> Archive;
};

// One item of a manifest.
class TOVTemplateItem : public TComObject<IOVTemplateItem>, public TObject {
public:
    // Owner keeps the manifest alive while the item is held.
    TOVTemplateItem(platform::xml::XmlElement Node, IUnknown* Owner) : Node(Node), Owner(Owner) {}

    int16_t GetFamily() override;
    void SetFamily(int16_t Value) override;
    QString GetMode() override;
    void SetMode(const QString& Text) override;
    QString GetName() override;
    void SetName(const QString& Text) override;
    QString GetDescription() override;
    void SetDescription(const QString& Text) override;
    QString GetSource() override;
    void SetSource(const QString& Text) override;
    QString GetPreviewImage() override;
    void SetPreviewImage(const QString& Text) override;
    int GetFileCount() override;
    QString GetFileSource(int Index) override;
    QString GetFileTarget(int Index) override;
    void SetScriptType(int16_t Value) override;
    int16_t GetScriptType() override;

protected:
    ~TOVTemplateItem() override = default;

private:
    platform::xml::XmlElement File(int Index) const;

    platform::xml::XmlElement Node;
    ComPtr<IUnknown> Owner;
};
