// Window messages that the host registers by name and that its companion programs send it.
#pragma once

// Sent to the host's preview window when Windows ends the session while the preview server
// runs (wParam 0, lParam 0).
inline constexpr wchar_t kEndSessionMessageName[] = L"PELMVESK_ENDSESSION";
