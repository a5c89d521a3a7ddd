// A patch's identity: what tells, from a receipt, which patch it was, whatever the patch file is
// called and whichever build of the patcher carries it.
//
// The identity is the content hash (content_hash.h) of, in order: the layout type (4 bytes), then
// per record in table order its archive, entry and kind (4 bytes each), its payload's length
// (8 bytes) and its payload's content hash (16 bytes); integers little-endian. Payload offsets are
// left out: the same patch appended to another stub has the same identity.
#ifndef LINKPATCH_APP_PATCH_IDENTITY_H_
#define LINKPATCH_APP_PATCH_IDENTITY_H_

#include <vector>

#include "app/patch/content_hash.h"
#include "app/patch/patch_data.h"

class CFile;

ContentHash PatchIdentity(LayoutType layoutType, const std::vector<PatchRecord>& records,
                          const std::vector<ContentHash>& payloadHashes);

// The identity of the patch in `exe`, read and hashed in pieces. False when `exe` holds no patch
// block it can read (a damaged one included); read errors throw CFileException.
bool ReadPatchIdentity(CFile& exe, ContentHash* identity);

#endif  // LINKPATCH_APP_PATCH_IDENTITY_H_
