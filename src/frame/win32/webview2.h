// The WebView2 COM interfaces and handlers this frame uses, declared here
// because the runtime's own header is not available to this build. Each
// interface lists every method up to the last one the frame calls, in the
// runtime's published order, so that the vtables line up; methods past that
// slot are left out. The slot of every method the frame calls, and each
// interface's slot count, are checked at compile time below.
//
// Methods are written once in a list per interface: QV_WV2_PURE declares them
// here; a test double can expand the same list into stubs of its own.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

#include <cstdint>

namespace qv::wv2 {

struct EventToken {
  std::int64_t value;
};

// Interfaces that only appear as parameters of methods the frame never calls.
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2Settings3;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

// The values of the enumerations the frame passes.
inline constexpr int kWebResourceContextAll = 0;
inline constexpr int kMoveFocusReasonProgrammatic = 0;
// COREWEBVIEW2_PROCESS_FAILED_KIND: the main frame's renderer has ended.
inline constexpr int kProcessFailedKindRenderProcessExited = 1;

#define QV_WV2_PURE(name, params) virtual HRESULT STDMETHODCALLTYPE name params = 0;
#define QV_WV2_COUNT(name, params) +1
#define QV_WV2_SLOT(name, params) name,

// One interface: its IID, its methods from the list, and an enumeration of
// their slots (IUnknown holds slots 0 to 2).
#define QV_WV2_INTERFACE(iface, list, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)      \
  struct iface : public IUnknown {                                                      \
    static constexpr GUID kIid = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};          \
    list(QV_WV2_PURE)                                                                   \
  };                                                                                    \
  struct iface##_slots {                                                                \
    enum : int { qv_first_ = 2, list(QV_WV2_SLOT) qv_end_ };                            \
    static constexpr int kSlotCount = 3 list(QV_WV2_COUNT);                                  \
  };

#define QV_WV2_HANDLER(iface, args, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)  \
  struct iface : public IUnknown {                                              \
    static constexpr GUID kIid = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};  \
    virtual HRESULT STDMETHODCALLTYPE Invoke args = 0;                          \
  };

// ICoreWebView2Environment
#define QV_WV2_ENVIRONMENT(M)                                                                          \
  M(CreateCoreWebView2Controller, (HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler)) \
  M(CreateWebResourceResponse, (IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,               \
                                ICoreWebView2WebResourceResponse** response))                                          \
  M(get_BrowserVersionString, (LPWSTR* versionInfo))
QV_WV2_INTERFACE(ICoreWebView2Environment, QV_WV2_ENVIRONMENT, 0xb96d755e, 0x0319, 0x4e92, 0xa2, 0x96, 0x23, 0x43, 0x6f,
                 0x46, 0xa1, 0xfc)

// ICoreWebView2Controller
#define QV_WV2_CONTROLLER(M)                                                                   \
  M(get_IsVisible, (BOOL* isVisible))                                                          \
  M(put_IsVisible, (BOOL isVisible))                                                           \
  M(get_Bounds, (RECT* bounds))                                                                \
  M(put_Bounds, (RECT bounds))                                                                 \
  M(get_ZoomFactor, (double* zoomFactor))                                                      \
  M(put_ZoomFactor, (double zoomFactor))                                                       \
  M(add_ZoomFactorChanged, (ICoreWebView2ZoomFactorChangedEventHandler * handler, EventToken* token)) \
  M(remove_ZoomFactorChanged, (EventToken token))                                              \
  M(SetBoundsAndZoomFactor, (RECT bounds, double zoomFactor))                                  \
  M(MoveFocus, (int reason))                                                                   \
  M(add_MoveFocusRequested, (ICoreWebView2MoveFocusRequestedEventHandler * handler, EventToken* token)) \
  M(remove_MoveFocusRequested, (EventToken token))                                             \
  M(add_GotFocus, (ICoreWebView2FocusChangedEventHandler * handler, EventToken* token))        \
  M(remove_GotFocus, (EventToken token))                                                       \
  M(add_LostFocus, (ICoreWebView2FocusChangedEventHandler * handler, EventToken* token))       \
  M(remove_LostFocus, (EventToken token))                                                      \
  M(add_AcceleratorKeyPressed, (ICoreWebView2AcceleratorKeyPressedEventHandler * handler, EventToken* token)) \
  M(remove_AcceleratorKeyPressed, (EventToken token))                                          \
  M(get_ParentWindow, (HWND* parentWindow))                                                    \
  M(put_ParentWindow, (HWND parentWindow))                                                     \
  M(NotifyParentWindowPositionChanged, ())                                                     \
  M(Close, ())                                                                                 \
  M(get_CoreWebView2, (ICoreWebView2** coreWebView2))
QV_WV2_INTERFACE(ICoreWebView2Controller, QV_WV2_CONTROLLER, 0x4d00c0d1, 0x9434, 0x4eb6, 0x80, 0x78, 0x86, 0x97, 0xa5, 0x60,
                 0x33, 0x4f)

// ICoreWebView2
#define QV_WV2_WEBVIEW(M)                                                                                      \
  M(get_Settings, (ICoreWebView2Settings** settings))                                                          \
  M(get_Source, (LPWSTR* uri))                                                                                 \
  M(Navigate, (LPCWSTR uri))                                                                                   \
  M(NavigateToString, (LPCWSTR htmlContent))                                                                   \
  M(add_NavigationStarting, (ICoreWebView2NavigationStartingEventHandler * handler, EventToken* token))        \
  M(remove_NavigationStarting, (EventToken token))                                                             \
  M(add_ContentLoading, (ICoreWebView2ContentLoadingEventHandler * handler, EventToken* token))                \
  M(remove_ContentLoading, (EventToken token))                                                                 \
  M(add_SourceChanged, (ICoreWebView2SourceChangedEventHandler * handler, EventToken* token))                  \
  M(remove_SourceChanged, (EventToken token))                                                                  \
  M(add_HistoryChanged, (ICoreWebView2HistoryChangedEventHandler * handler, EventToken* token))                \
  M(remove_HistoryChanged, (EventToken token))                                                                 \
  M(add_NavigationCompleted, (ICoreWebView2NavigationCompletedEventHandler * handler, EventToken* token))      \
  M(remove_NavigationCompleted, (EventToken token))                                                            \
  M(add_FrameNavigationStarting, (ICoreWebView2NavigationStartingEventHandler * handler, EventToken* token))   \
  M(remove_FrameNavigationStarting, (EventToken token))                                                        \
  M(add_FrameNavigationCompleted, (ICoreWebView2NavigationCompletedEventHandler * handler, EventToken* token)) \
  M(remove_FrameNavigationCompleted, (EventToken token))                                                       \
  M(add_ScriptDialogOpening, (ICoreWebView2ScriptDialogOpeningEventHandler * handler, EventToken* token))      \
  M(remove_ScriptDialogOpening, (EventToken token))                                                            \
  M(add_PermissionRequested, (ICoreWebView2PermissionRequestedEventHandler * handler, EventToken* token))      \
  M(remove_PermissionRequested, (EventToken token))                                                            \
  M(add_ProcessFailed, (ICoreWebView2ProcessFailedEventHandler * handler, EventToken* token))                  \
  M(remove_ProcessFailed, (EventToken token))                                                                  \
  M(AddScriptToExecuteOnDocumentCreated,                                                                       \
    (LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler * handler))          \
  M(RemoveScriptToExecuteOnDocumentCreated, (LPCWSTR id))                                                      \
  M(ExecuteScript, (LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler * handler))                 \
  M(CapturePreview, (int imageFormat, IStream* imageStream, ICoreWebView2CapturePreviewCompletedHandler* handler)) \
  M(Reload, ())                                                                                                \
  M(PostWebMessageAsJson, (LPCWSTR webMessageAsJson))                                                          \
  M(PostWebMessageAsString, (LPCWSTR webMessageAsString))                                                      \
  M(add_WebMessageReceived, (ICoreWebView2WebMessageReceivedEventHandler * handler, EventToken* token))        \
  M(remove_WebMessageReceived, (EventToken token))                                                             \
  M(CallDevToolsProtocolMethod, (LPCWSTR methodName, LPCWSTR parametersAsJson,                                 \
                                 ICoreWebView2CallDevToolsProtocolMethodCompletedHandler * handler))           \
  M(get_BrowserProcessId, (UINT32 * value))                                                                    \
  M(get_CanGoBack, (BOOL * canGoBack))                                                                         \
  M(get_CanGoForward, (BOOL * canGoForward))                                                                   \
  M(GoBack, ())                                                                                                \
  M(GoForward, ())                                                                                             \
  M(GetDevToolsProtocolEventReceiver, (LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver** receiver)) \
  M(Stop, ())                                                                                                  \
  M(add_NewWindowRequested, (ICoreWebView2NewWindowRequestedEventHandler * handler, EventToken* token))        \
  M(remove_NewWindowRequested, (EventToken token))                                                             \
  M(add_DocumentTitleChanged, (ICoreWebView2DocumentTitleChangedEventHandler * handler, EventToken* token))    \
  M(remove_DocumentTitleChanged, (EventToken token))                                                           \
  M(get_DocumentTitle, (LPWSTR * title))                                                                       \
  M(AddHostObjectToScript, (LPCWSTR name, VARIANT* object))                                                    \
  M(RemoveHostObjectFromScript, (LPCWSTR name))                                                                \
  M(OpenDevToolsWindow, ())                                                                                    \
  M(add_ContainsFullScreenElementChanged,                                                                      \
    (ICoreWebView2ContainsFullScreenElementChangedEventHandler * handler, EventToken* token))                  \
  M(remove_ContainsFullScreenElementChanged, (EventToken token))                                               \
  M(get_ContainsFullScreenElement, (BOOL * containsFullScreenElement))                                         \
  M(add_WebResourceRequested, (ICoreWebView2WebResourceRequestedEventHandler * handler, EventToken* token))    \
  M(remove_WebResourceRequested, (EventToken token))                                                           \
  M(AddWebResourceRequestedFilter, (LPCWSTR uri, int resourceContext))
QV_WV2_INTERFACE(ICoreWebView2, QV_WV2_WEBVIEW, 0x76eceacb, 0x0462, 0x4d94, 0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e)

// ICoreWebView2Settings
#define QV_WV2_SETTINGS(M)                                  \
  M(get_IsScriptEnabled, (BOOL * isScriptEnabled))          \
  M(put_IsScriptEnabled, (BOOL isScriptEnabled))            \
  M(get_IsWebMessageEnabled, (BOOL * isWebMessageEnabled))  \
  M(put_IsWebMessageEnabled, (BOOL isWebMessageEnabled))    \
  M(get_AreDefaultScriptDialogsEnabled, (BOOL * enabled))   \
  M(put_AreDefaultScriptDialogsEnabled, (BOOL enabled))     \
  M(get_IsStatusBarEnabled, (BOOL * isStatusBarEnabled))    \
  M(put_IsStatusBarEnabled, (BOOL isStatusBarEnabled))      \
  M(get_AreDevToolsEnabled, (BOOL * areDevToolsEnabled))    \
  M(put_AreDevToolsEnabled, (BOOL areDevToolsEnabled))      \
  M(get_AreDefaultContextMenusEnabled, (BOOL * enabled))    \
  M(put_AreDefaultContextMenusEnabled, (BOOL enabled))      \
  M(get_AreHostObjectsAllowed, (BOOL * allowed))            \
  M(put_AreHostObjectsAllowed, (BOOL allowed))              \
  M(get_IsZoomControlEnabled, (BOOL * enabled))             \
  M(put_IsZoomControlEnabled, (BOOL enabled))
QV_WV2_INTERFACE(ICoreWebView2Settings, QV_WV2_SETTINGS, 0xe562e4f0, 0xd7fa, 0x43ac, 0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f,
                 0x00)

// ICoreWebView2Settings3, which extends ICoreWebView2Settings2 (the user
// agent), which extends ICoreWebView2Settings: the methods of all three.
#define QV_WV2_SETTINGS3(M)                                 \
  QV_WV2_SETTINGS(M)                                        \
  M(get_UserAgent, (LPWSTR * userAgent))                    \
  M(put_UserAgent, (LPCWSTR userAgent))                     \
  M(get_AreBrowserAcceleratorKeysEnabled, (BOOL * enabled)) \
  M(put_AreBrowserAcceleratorKeysEnabled, (BOOL enabled))
QV_WV2_INTERFACE(ICoreWebView2Settings3, QV_WV2_SETTINGS3, 0xfdb5ab74, 0xaf33, 0x4854, 0x84, 0xf0, 0x0a, 0x63, 0x1d,
                 0xeb, 0x5e, 0xba)

// ICoreWebView2ProcessFailedEventArgs
#define QV_WV2_PROCESS_FAILED_ARGS(M) M(get_ProcessFailedKind, (int* kind))
QV_WV2_INTERFACE(ICoreWebView2ProcessFailedEventArgs, QV_WV2_PROCESS_FAILED_ARGS, 0x8155a9a4, 0x1474, 0x4a86, 0x8c,
                 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca)

// ICoreWebView2NavigationStartingEventArgs
#define QV_WV2_NAVIGATION_ARGS(M)                                        \
  M(get_Uri, (LPWSTR * uri))                                             \
  M(get_IsUserInitiated, (BOOL * isUserInitiated))                       \
  M(get_IsRedirected, (BOOL * isRedirected))                             \
  M(get_RequestHeaders, (ICoreWebView2HttpRequestHeaders * *requestHeaders)) \
  M(get_Cancel, (BOOL * cancel))                                         \
  M(put_Cancel, (BOOL cancel))
QV_WV2_INTERFACE(ICoreWebView2NavigationStartingEventArgs, QV_WV2_NAVIGATION_ARGS, 0x5b495469, 0xe119, 0x438a, 0x9b, 0x18,
                 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49)

// ICoreWebView2NewWindowRequestedEventArgs
#define QV_WV2_NEW_WINDOW_ARGS(M)                  \
  M(get_Uri, (LPWSTR * uri))                       \
  M(put_NewWindow, (ICoreWebView2 * newWindow))    \
  M(get_NewWindow, (ICoreWebView2 * *newWindow))   \
  M(put_Handled, (BOOL handled))
QV_WV2_INTERFACE(ICoreWebView2NewWindowRequestedEventArgs, QV_WV2_NEW_WINDOW_ARGS, 0x34acb11c, 0xfc37, 0x4418, 0x91, 0x32,
                 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9)

// ICoreWebView2WebMessageReceivedEventArgs
#define QV_WV2_MESSAGE_ARGS(M)   \
  M(get_Source, (LPWSTR * source)) \
  M(get_WebMessageAsJson, (LPWSTR * webMessageAsJson))
QV_WV2_INTERFACE(ICoreWebView2WebMessageReceivedEventArgs, QV_WV2_MESSAGE_ARGS, 0x0f99a40c, 0xe962, 0x4207, 0x9e, 0x92,
                 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49)

// ICoreWebView2WebResourceRequestedEventArgs
#define QV_WV2_RESOURCE_ARGS(M)                                   \
  M(get_Request, (ICoreWebView2WebResourceRequest * *request))    \
  M(get_Response, (ICoreWebView2WebResourceResponse * *response)) \
  M(put_Response, (ICoreWebView2WebResourceResponse * response))
QV_WV2_INTERFACE(ICoreWebView2WebResourceRequestedEventArgs, QV_WV2_RESOURCE_ARGS, 0x453e667f, 0x12c7, 0x49d4, 0xbe, 0x6d,
                 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a)

// ICoreWebView2WebResourceRequest
#define QV_WV2_REQUEST(M) M(get_Uri, (LPWSTR * uri))
QV_WV2_INTERFACE(ICoreWebView2WebResourceRequest, QV_WV2_REQUEST, 0x97055cd4, 0x512c, 0x4264, 0x8b, 0x5f, 0xe3, 0xf4, 0x46,
                 0xce, 0xa6, 0xa5)

// ICoreWebView2WebResourceResponse: made by the environment and handed back
// whole; none of its own methods is called.
#define QV_WV2_RESPONSE(M)
QV_WV2_INTERFACE(ICoreWebView2WebResourceResponse, QV_WV2_RESPONSE, 0xaafcc94f, 0xfa27, 0x48fd, 0x97, 0xdf, 0x83, 0x0e,
                 0xf7, 0x5a, 0xae, 0xc9)

// ICoreWebView2EnvironmentOptions: implemented by the frame and handed to
// the environment's creation; every method of the interface, in order.
#define QV_WV2_ENVIRONMENT_OPTIONS(M)                                 \
  M(get_AdditionalBrowserArguments, (LPWSTR * value))                 \
  M(put_AdditionalBrowserArguments, (LPCWSTR value))                  \
  M(get_Language, (LPWSTR * value))                                   \
  M(put_Language, (LPCWSTR value))                                    \
  M(get_TargetCompatibleBrowserVersion, (LPWSTR * value))             \
  M(put_TargetCompatibleBrowserVersion, (LPCWSTR value))              \
  M(get_AllowSingleSignOnUsingOSPrimaryAccount, (BOOL * allow))       \
  M(put_AllowSingleSignOnUsingOSPrimaryAccount, (BOOL allow))
QV_WV2_INTERFACE(ICoreWebView2EnvironmentOptions, QV_WV2_ENVIRONMENT_OPTIONS, 0x2fde08a8, 0x1e9a, 0x4766, 0x8c, 0x05, 0x95,
                 0xa9, 0xce, 0xb9, 0xd1, 0xc5)

// Handlers the frame implements: one Invoke each, in slot 3.
QV_WV2_HANDLER(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
               (HRESULT errorCode, ICoreWebView2Environment* createdEnvironment), 0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6, 0xb5,
               0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d)
QV_WV2_HANDLER(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
               (HRESULT errorCode, ICoreWebView2Controller* createdController), 0x6c4819f3, 0xc9b7, 0x4260, 0x81, 0x27,
               0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c)
QV_WV2_HANDLER(ICoreWebView2NavigationStartingEventHandler,
               (ICoreWebView2 * sender, ICoreWebView2NavigationStartingEventArgs* args), 0x9adbe429, 0xf36d, 0x432b, 0x9d,
               0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3)
QV_WV2_HANDLER(ICoreWebView2NewWindowRequestedEventHandler,
               (ICoreWebView2 * sender, ICoreWebView2NewWindowRequestedEventArgs* args), 0xd4c185fe, 0xc81c, 0x4989, 0x97,
               0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51)
QV_WV2_HANDLER(ICoreWebView2WebMessageReceivedEventHandler,
               (ICoreWebView2 * sender, ICoreWebView2WebMessageReceivedEventArgs* args), 0x57213f19, 0x00e6, 0x49fa, 0x8e,
               0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2)
QV_WV2_HANDLER(ICoreWebView2WebResourceRequestedEventHandler,
               (ICoreWebView2 * sender, ICoreWebView2WebResourceRequestedEventArgs* args), 0xab00b74c, 0x15f1, 0x4646,
               0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71)
QV_WV2_HANDLER(ICoreWebView2ProcessFailedEventHandler,
               (ICoreWebView2 * sender, ICoreWebView2ProcessFailedEventArgs* args), 0x79e0aea4, 0x990b, 0x42d9, 0xaa,
               0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1)
QV_WV2_HANDLER(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, (HRESULT errorCode, LPCWSTR id),
               0xb99369f3, 0x9b11, 0x47b5, 0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17)

// Slots of the methods the frame calls, as the runtime numbers them, and the
// slot count of each interface (IUnknown included).
static_assert(ICoreWebView2Environment_slots::CreateCoreWebView2Controller == 3);
static_assert(ICoreWebView2Environment_slots::CreateWebResourceResponse == 4);
static_assert(ICoreWebView2Environment_slots::get_BrowserVersionString == 5);
static_assert(ICoreWebView2Environment_slots::kSlotCount == 6);
static_assert(ICoreWebView2Controller_slots::put_IsVisible == 4);
static_assert(ICoreWebView2Controller_slots::put_Bounds == 6);
static_assert(ICoreWebView2Controller_slots::MoveFocus == 12);
static_assert(ICoreWebView2Controller_slots::NotifyParentWindowPositionChanged == 23);
static_assert(ICoreWebView2Controller_slots::Close == 24);
static_assert(ICoreWebView2Controller_slots::get_CoreWebView2 == 25);
static_assert(ICoreWebView2Controller_slots::kSlotCount == 26);
static_assert(ICoreWebView2_slots::get_Settings == 3);
static_assert(ICoreWebView2_slots::Navigate == 5);
static_assert(ICoreWebView2_slots::add_NavigationStarting == 7);
static_assert(ICoreWebView2_slots::add_FrameNavigationStarting == 17);
static_assert(ICoreWebView2_slots::add_ProcessFailed == 25);
static_assert(ICoreWebView2_slots::AddScriptToExecuteOnDocumentCreated == 27);
static_assert(ICoreWebView2_slots::PostWebMessageAsJson == 32);
static_assert(ICoreWebView2_slots::add_WebMessageReceived == 34);
static_assert(ICoreWebView2_slots::add_NewWindowRequested == 44);
static_assert(ICoreWebView2_slots::add_WebResourceRequested == 55);
static_assert(ICoreWebView2_slots::AddWebResourceRequestedFilter == 57);
static_assert(ICoreWebView2_slots::kSlotCount == 58);
static_assert(ICoreWebView2Settings_slots::put_IsScriptEnabled == 4);
static_assert(ICoreWebView2Settings_slots::put_IsWebMessageEnabled == 6);
static_assert(ICoreWebView2Settings_slots::put_AreDefaultScriptDialogsEnabled == 8);
static_assert(ICoreWebView2Settings_slots::put_IsStatusBarEnabled == 10);
static_assert(ICoreWebView2Settings_slots::put_AreDevToolsEnabled == 12);
static_assert(ICoreWebView2Settings_slots::put_AreDefaultContextMenusEnabled == 14);
static_assert(ICoreWebView2Settings_slots::put_AreHostObjectsAllowed == 16);
static_assert(ICoreWebView2Settings_slots::put_IsZoomControlEnabled == 18);
static_assert(ICoreWebView2Settings_slots::kSlotCount == 19);
static_assert(ICoreWebView2Settings3_slots::put_IsScriptEnabled == 4);
static_assert(ICoreWebView2Settings3_slots::put_UserAgent == 20);
static_assert(ICoreWebView2Settings3_slots::put_AreBrowserAcceleratorKeysEnabled == 22);
static_assert(ICoreWebView2Settings3_slots::kSlotCount == 23);
static_assert(ICoreWebView2ProcessFailedEventArgs_slots::get_ProcessFailedKind == 3);
static_assert(ICoreWebView2ProcessFailedEventArgs_slots::kSlotCount == 4);
static_assert(ICoreWebView2NavigationStartingEventArgs_slots::get_Uri == 3);
static_assert(ICoreWebView2NavigationStartingEventArgs_slots::put_Cancel == 8);
static_assert(ICoreWebView2NavigationStartingEventArgs_slots::kSlotCount == 9);
static_assert(ICoreWebView2NewWindowRequestedEventArgs_slots::get_Uri == 3);
static_assert(ICoreWebView2NewWindowRequestedEventArgs_slots::put_Handled == 6);
static_assert(ICoreWebView2NewWindowRequestedEventArgs_slots::kSlotCount == 7);
static_assert(ICoreWebView2WebMessageReceivedEventArgs_slots::get_Source == 3);
static_assert(ICoreWebView2WebMessageReceivedEventArgs_slots::get_WebMessageAsJson == 4);
static_assert(ICoreWebView2WebMessageReceivedEventArgs_slots::kSlotCount == 5);
static_assert(ICoreWebView2WebResourceRequestedEventArgs_slots::get_Request == 3);
static_assert(ICoreWebView2WebResourceRequestedEventArgs_slots::put_Response == 5);
static_assert(ICoreWebView2WebResourceRequestedEventArgs_slots::kSlotCount == 6);
static_assert(ICoreWebView2WebResourceRequest_slots::get_Uri == 3);
static_assert(ICoreWebView2WebResourceRequest_slots::kSlotCount == 4);
static_assert(ICoreWebView2WebResourceResponse_slots::kSlotCount == 3);
static_assert(ICoreWebView2EnvironmentOptions_slots::get_AdditionalBrowserArguments == 3);
static_assert(ICoreWebView2EnvironmentOptions_slots::get_Language == 5);
static_assert(ICoreWebView2EnvironmentOptions_slots::get_TargetCompatibleBrowserVersion == 7);
static_assert(ICoreWebView2EnvironmentOptions_slots::get_AllowSingleSignOnUsingOSPrimaryAccount == 9);
static_assert(ICoreWebView2EnvironmentOptions_slots::put_AllowSingleSignOnUsingOSPrimaryAccount == 10);
static_assert(ICoreWebView2EnvironmentOptions_slots::kSlotCount == 11);

// The runtime's environment-creation export in EmbeddedBrowserWebView.dll.
using CreateEnvironmentInternal = HRESULT(STDMETHODCALLTYPE*)(bool checkRunningInstance, int runtimeType,
                                                               LPCWSTR userDataFolder, IUnknown* environmentOptions,
                                                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*
                                                                   handler);
inline constexpr const char* kCreateEnvironmentExport = "CreateWebViewEnvironmentWithOptionsInternal";

}  // namespace qv::wv2
