#include "status_map.h"

#include "registry/status.h"

namespace regdetail {

namespace {

// Per kind of call: the code of any error not named below, and which named errors it sees.
struct CallCodes {
    HRESULT other;
    bool moreData;   // ERROR_MORE_DATA reported as the buffer being too small
    bool noMore;     // ERROR_NO_MORE_ITEMS reported as the end of an enumeration
    bool notFound;   // ERROR_FILE_NOT_FOUND reported as nothing to delete
};

constexpr CallCodes kCalls[] = {
    /* Query     */ {REGDB_E_READREGDB, true, false, false},
    /* Write     */ {REGDB_E_WRITEREGDB, false, false, false},
    /* Enumerate */ {E_FAIL, true, true, false},
    /* Delete    */ {E_FAIL, false, false, true},
    /* Info      */ {E_FAIL, false, false, false},
};

}  // namespace

HRESULT MapStatus(LSTATUS status, RegCall call) {
    const CallCodes& codes = kCalls[static_cast<int>(call)];
    switch (status) {
        case ERROR_SUCCESS: return S_OK;
        case ERROR_ACCESS_DENIED: return E_ACCESSDENIED;
        case ERROR_MORE_DATA: return codes.moreData ? kRegMoreData : codes.other;
        case ERROR_NO_MORE_ITEMS: return codes.noMore ? kRegNoMoreItems : codes.other;
        case ERROR_FILE_NOT_FOUND: return codes.notFound ? kRegNotFound : codes.other;
        default: return codes.other;
    }
}

}  // namespace regdetail
