#pragma once
// The producers of design documents: a design template turns the album into an
// "orvelina-design" document either by an XSL style sheet applied to the album document
// (TXSLProcessor) or by a design script run over the album item tree (TScriptProcessor).
// The layout processor (OvdProcessor.h) calls Process and parses the processor's document.
//
// Errors of style sheets and scripts are shown to the user (OnMessage, else a plain
// message box of the dialog service) and leave the document as it was, or as far as the
// script got. Everything here runs on the main thread.
//
//   TScriptProcessor script;
//   script.OnAddRtti = [&](TScriptProcessor& p) { p.Script().AddFunction(...); };
//   script.OnProcess = [&](TCustomProcessor&) { /* add the page variables */ };
//   script.SetText(source);       // or SetInputText / Input() + MarkChanged()
//   layout.SetProcessor(&script); layout.Execute();

#include "modules/photobook/design/KorXML.h"
#include "modules/photobook/design/OvdContent.h"
#include "platform/script/ScriptEngine.h"
#include "platform/xml/XmlDom.h"
#include "platform/xml/XslTransform.h"

#include <QString>

#include <functional>
#include <memory>

class TCustomProcessor {
public:
    TCustomProcessor() = default;
    virtual ~TCustomProcessor() = default;
    TCustomProcessor(const TCustomProcessor&) = delete;
    TCustomProcessor& operator=(const TCustomProcessor&) = delete;

    // Produces the design document in the processor; 1 after a transformation, else 0.
    // The base class fires OnProcess and answers 0.
    virtual int Process();

    // The style list; none in the base class.
    virtual TOvdStyles* Styles() const { return nullptr; }

    // The design document (null until one was produced).
    const platform::xml::XmlDocument& Document() const { return document_; }
    bool Active() const { return !document_.IsNull(); }
    platform::xml::XmlElement DocumentElement() const { return document_.Root(); }

    // Fired at the start of every Process (for the script processor after the engine was
    // set up again, so that the owner adds its variables there).
    std::function<void(TCustomProcessor& Sender)> OnProcess;
    // Shows an error to the user; unassigned: a message box of the dialog service.
    std::function<void(const QString& Message)> OnMessage;

protected:
    void ShowMessage(const QString& Message);
    void SetDocument(platform::xml::XmlDocument Document) { document_ = std::move(Document); }

private:
    platform::xml::XmlDocument document_;
};

class TXSLProcessor : public TCustomProcessor {
public:
    // The album document and the style sheet, shared with their owner.
    std::shared_ptr<platform::xml::XmlDocument> XMLDoc;
    std::shared_ptr<platform::xml::XmlDocument> XSLDoc;
    // Where the style sheet's relative document(), xsl:import and xsl:include names are
    // looked for: a file name in that folder (empty: nothing relative is found).
    QString StyleSheetUrl;
    platform::xml::XsltLimits Limits;

    // With both documents holding an element, the album document transformed into the
    // processor's document: 1; else, or on an error (shown), 0 and the document unchanged.
    // A result without an element leaves the document empty.
    int Process() override;
};

class TScriptProcessor : public TCustomProcessor {
public:
    TScriptProcessor();
    ~TScriptProcessor() override;

    platform::script::ScriptEngine& Script() { return *script_; }
    // The input tree (the owner fills it: BuildAlbumDescriptions) and the output tree, whose
    // root is "orvelina-design".
    TKorXMLItem* Input() const { return input_.get(); }
    TKorXMLItem* Output() const { return output_.get(); }
    TOvdStyles* Styles() const override { return styles_.get(); }

    const QString& Text() const { return text_; }
    void SetText(const QString& Value);
    // The input tree as XML text (without declaration); writing reads a whole document
    // (declaration and tree), EKorXMLError "Invalid file format" when malformed.
    QString InputText() const;
    void SetInputText(const QString& Value);
    // For owners that changed Input() or their variables: the next Process runs again.
    void MarkChanged() { changed_ = true; }
    bool IsChanged() const { return changed_; }

    // Fired after the standard registrations, so that the owner registers more.
    std::function<void(TScriptProcessor& Sender)> OnAddRtti;
    // The classes TKorXMLItem, TOvdStyle and TOvdStyles and the objects "xmlInput",
    // "xmlOutput" and "Styles"; then OnAddRtti.
    void RegisterClasses();

    // Only after a change: clears output, engine and styles, registers again, fires
    // OnProcess, compiles and runs Text and loads the output tree as the document. Answers 0.
    int Process() override;

private:
    std::unique_ptr<platform::script::ScriptEngine> script_;
    std::shared_ptr<TKorXMLItem> input_;
    std::shared_ptr<TKorXMLItem> output_;
    std::shared_ptr<TOvdStyles> styles_;
    QString text_;
    bool changed_ = false;
};
