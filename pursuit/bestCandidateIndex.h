// The best-candidate index: the active leaf with the largest total, first in
// scan order on ties, kept up to date row by row.
#ifndef SHAREDPURSUIT_PURSUIT_BESTCANDIDATEINDEX_H
#define SHAREDPURSUIT_PURSUIT_BESTCANDIDATEINDEX_H

// Allocates the index; every row starts dirty.
void buildBestIndex();

// Marks an index row, or the row holding a leaf, for recomputation.
void markRowDirty(int row);
void markLeafRowDirty(int leaf);

// Recomputes the dirty rows and their paths in the tree.
void refreshBestIndex();

// The active leaf with the largest total above noScore, first in scan order
// on ties; -1 when there is none.
int bestLeaf();

#endif
