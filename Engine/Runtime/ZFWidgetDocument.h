// The description document classes and the parsing rules of a description.
// A ZFWidgetDocument makes active elements: its "widget" element turns the
// old-style children debug, version, minimumVersion, requiredPlatform and
// defaultTracking into attributes and accepts only script, preference and
// preferenceGroup element children; its "script" elements run when they are
// appended. Elements hold their widget context as a plain pointer; the context
// outlives them.
#pragma once

#include "ZFXMLError.h"
#include "ZFXMLNode.h"
#include "ZRKSmartPtr.h"
#include "ZepNodeValues.h"

class ZFWidgetContext;

// What a running script element needs of its widget context. The widget
// context installs it; until then scripts of elements do not run.
struct ZepScriptElementHost {
    // Reads a script file of the context's package with the given charset.
    bool (*loadScriptFile)(ZFWidgetContext* context, const ZFString& path, const ZFString& charset,
                           ZFString& text) = nullptr;
    // Evaluates the text in the context's script context.
    void (*evaluate)(ZFWidgetContext* context, const ZFString& text, const ZFString& fileName,
                     int line) = nullptr;
};
void ZepSetScriptElementHost(const ZepScriptElementHost& host);

class ZFWidgetDocument : public ZFXMLDoc {
public:
    explicit ZFWidgetDocument(ZFWidgetContext* context);
    ~ZFWidgetDocument() override;
    static ZRK::SmartPtr<ZFWidgetDocument> Make(ZFWidgetContext* context);

    // "widget" and "script" (in any case) make the active elements.
    ZRK::SmartPtr<ZFXMLElementNode> CreateElementNode(const ZFString& tag) override;
    ZFWidgetContext* GetWidgetContext() const { return fContext; }

private:
    ZFWidgetContext* fContext;
};

class ZFWidgetElement : public ZFXMLElementNode {
public:
    explicit ZFWidgetElement(ZFWidgetContext* context);
    ~ZFWidgetElement() override;
    static ZRK::SmartPtr<ZFWidgetElement> Make(ZFWidgetContext* context);

    void SetAttribute(const ZFString& name, const ZFString& value) override;
    void SetAttributeNode(ZRK::SmartPtr<ZFXMLAttrNode> attr) override;
    int AppendChild(ZRK::SmartPtr<ZFXMLNode> child) override;
    bool AllowChild(ZRK::SmartPtr<ZFXMLNode> child) override;

private:
    ZFWidgetContext* fContext;
};

class ZFScriptElement : public ZFXMLElementNode {
public:
    explicit ZFScriptElement(ZFWidgetContext* context);
    ~ZFScriptElement() override;
    static ZRK::SmartPtr<ZFScriptElement> Make(ZFWidgetContext* context);

    // Runs the script: the package file named by "src" (read with "charset"),
    // or the element's own text. An empty script runs nothing.
    void Run();

private:
    ZFWidgetContext* fContext;
};

// Parses a description text into a new document whose path is `path`: lenient
// unless the text asks for strict XML with its processing instruction.
// `strict` receives the mode the parse ended in.
ZFXMLError ZepParseDescription(const ZFString& text, const ZFString& path,
                               ZRK::SmartPtr<ZFXMLDoc>& doc, bool& strict);
