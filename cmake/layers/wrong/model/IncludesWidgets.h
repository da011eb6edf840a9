// The contract sees no widgets; the renderers beside it are of its rank.
#include "model/presentation/MapEntries.h"
#include "model/widgets/StructureDlg.h"
