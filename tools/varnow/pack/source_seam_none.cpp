// The product's seam: nothing changes a source under the reader.
#include "pack/source_seam.h"

void SeamBeforeOpen(const std::string&) {}
void SeamAfterWindow(const std::string&, uint64_t) {}
