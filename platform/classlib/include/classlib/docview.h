// Frames, documents, views and the templates that make them together.
//
// A frame window holds a view; the view shows a document; a single-document template makes
// one document with its frame and view on request (when a COM client creates an object,
// classlib/olefact.h). When the application's main frame is destroyed the application's
// message loop ends; when a thread's main window is destroyed, that thread's loop ends.
#pragma once

#include <string>
#include <vector>

#include "classlib/oledisp.h"
#include "classlib/wnd.h"

class CDocument;
class CView;
class CFrameWnd;
class CDocTemplate;

#define AFX_IDW_PANE_FIRST 0xE900
#define FWS_ADDTOTITLE 0x00008000L

// What a new frame makes inside it.
struct CCreateContext {
    CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
};

class CDocument : public CCmdTarget {
    DECLARE_DYNAMIC(CDocument)
public:
    CDocument();
    ~CDocument() override;

    virtual BOOL OnNewDocument();
    // Closes every frame that shows the document, then deletes it.
    virtual void OnCloseDocument();
    virtual void DeleteContents();
    virtual BOOL CanCloseFrame(CFrameWnd* pFrame);
    virtual BOOL SaveModified();
    virtual BOOL IsModified();
    virtual void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }
    virtual void SetTitle(const wchar_t* lpszTitle) { m_strTitle = lpszTitle ? lpszTitle : L""; }
    // The last reference of a COM client is gone: the document closes.
    void OnFinalRelease() override;

    void AddView(CView* pView);
    void RemoveView(CView* pView);
    const std::vector<CView*>& GetViews() const { return m_views; }
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

    std::wstring m_strTitle;
    CDocTemplate* m_pDocTemplate = nullptr;
    BOOL m_bAutoDelete = TRUE;
    BOOL m_bModified = FALSE;

private:
    std::vector<CView*> m_views;
};

class CFrameWnd : public CWnd {
    DECLARE_DYNCREATE(CFrameWnd)
public:
    CFrameWnd() = default;
    ~CFrameWnd() override;

    // Creates the frame with the template's resources (menu, accelerators and icon of
    // nIDResource, each only when present); the context's view is made as its client.
    virtual BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                           CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr);
    BOOL Create(const wchar_t* lpszClassName, const wchar_t* lpszWindowName, DWORD dwStyle = WS_OVERLAPPEDWINDOW,
                const RECT& rect = rectDefault, CWnd* pParentWnd = nullptr, const wchar_t* lpszMenuName = nullptr,
                DWORD dwExStyle = 0, CCreateContext* pContext = nullptr);
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;

    CView* GetActiveView() const { return m_pViewActive; }
    CDocument* GetActiveDocument() const;
    void InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible);

    static const RECT rectDefault;
    HACCEL m_hAccelTable = nullptr;

protected:
    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnClose();
    void OnNcDestroy();
    BOOL OnQueryEndSession();
    virtual BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext);
    CView* CreateView(CCreateContext* pContext, UINT nID = AFX_IDW_PANE_FIRST);
    void PostNcDestroy() override;

    CView* m_pViewActive = nullptr;
    HMENU m_hMenuDefault = nullptr;

    DECLARE_MESSAGE_MAP()
};

class CView : public CWnd {
    DECLARE_DYNAMIC(CView)
public:
    CView() = default;
    ~CView() override;

    BOOL Create(const wchar_t* lpszClassName, const wchar_t* lpszWindowName, DWORD dwStyle, const RECT& rect,
                CWnd* pParentWnd, UINT nID, CCreateContext* pContext = nullptr);
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    CDocument* GetDocument() const { return m_pDocument; }
    virtual void OnInitialUpdate() {}
    virtual void OnDraw(HDC hDC) = 0;

    CDocument* m_pDocument = nullptr;

protected:
    void OnPaint();
    void PostNcDestroy() override;

    DECLARE_MESSAGE_MAP()
};

class CDocTemplate : public CCmdTarget {
    DECLARE_DYNAMIC(CDocTemplate)
public:
    enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };

    ~CDocTemplate() override;

    // Field n of the document string (resource string nIDResource, fields split by "\n").
    BOOL GetDocString(std::wstring& rString, DocStringIndex index) const;
    virtual CDocument* OpenDocumentFile(const wchar_t* lpszPathName, BOOL bMakeVisible = TRUE) = 0;
    virtual void CloseAllDocuments(BOOL bEndSession);
    virtual std::vector<CDocument*> GetDocuments() const = 0;

    CDocument* CreateNewDocument();
    CFrameWnd* CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther);
    void InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible = TRUE);
    virtual void AddDocument(CDocument* pDoc);
    virtual void RemoveDocument(CDocument* pDoc);

    UINT m_nIDResource;
    CRuntimeClass* m_pDocClass;
    CRuntimeClass* m_pFrameClass;
    CRuntimeClass* m_pViewClass;
    std::wstring m_strDocStrings;

protected:
    CDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass, CRuntimeClass* pViewClass);
    void LoadTemplate();
};

class CSingleDocTemplate : public CDocTemplate {
    DECLARE_DYNAMIC(CSingleDocTemplate)
public:
    CSingleDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                       CRuntimeClass* pViewClass);
    ~CSingleDocTemplate() override;

    // Makes the one document with its frame and view (or starts the existing one afresh).
    CDocument* OpenDocumentFile(const wchar_t* lpszPathName, BOOL bMakeVisible = TRUE) override;
    std::vector<CDocument*> GetDocuments() const override;
    void AddDocument(CDocument* pDoc) override;
    void RemoveDocument(CDocument* pDoc) override;

    CDocument* m_pOnlyDoc = nullptr;
};

// The application's templates (owned: deleted with the manager at exit).
class CDocManager {
public:
    ~CDocManager();
    std::vector<CDocTemplate*> m_templateList;
};
