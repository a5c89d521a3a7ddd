// The before and after hashes of a patch's records on the data folder it is made against, for
// its check section: the patch, without them, dry-run on the folder in memory.
#ifndef LINKPATCH_TOOLS_STATES_AGAINST_H_
#define LINKPATCH_TOOLS_STATES_AGAINST_H_

#include <string>
#include <vector>

#include "app/check_section.h"
#include "app/patch_block_writer.h"
#include "authoring/file_bytes.h"

// Fills `states` (one per record) with the hashes of each record's target on `dataDir` before the
// patch of `stub` and `records` writes it and after the whole patch. False, with every refusal
// printed, when the patcher would refuse the folder or a record on it: `places` (one per record)
// says where each record came from. `out` is the patch's name, kept in memory only.
bool StatesAgainst(const std::string& dataDir, const Bytes& stub, LayoutType layout,
                   const std::vector<PayloadRecord>& records,
                   const std::vector<std::string>& places, const std::string& out,
                   std::vector<RecordStates>* states);

#endif  // LINKPATCH_TOOLS_STATES_AGAINST_H_
