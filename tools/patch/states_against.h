// The before and after hashes of a patch's records on the data folder it is made against, for
// its check section: the patch's draft, without them, dry-run on the folder.
#ifndef LINKPATCH_TOOLS_PATCH_STATES_AGAINST_H_
#define LINKPATCH_TOOLS_PATCH_STATES_AGAINST_H_

#include <string>
#include <vector>

#include "app/check_section.h"
#include "tools/patch/draft_patch.h"

// Fills `states` (one per record) with the hashes of each record's target on `dataDir` before
// `draft` writes it and after the whole patch. False, with every refusal printed, when the patcher
// would refuse the folder or a record on it: `places` (one per record) says where each record
// came from.
bool StatesAgainst(const std::string& dataDir, DraftPatch& draft,
                   const std::vector<std::string>& places, std::vector<RecordStates>* states);

#endif  // LINKPATCH_TOOLS_PATCH_STATES_AGAINST_H_
