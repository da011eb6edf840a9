// orvelaweb: the web album presentation module as a library of its own.

#include "modules/webalbum/WebAlbumModule.h"

FOTARIUM_OUTPUT_MODULE(TWebAlbumModule)
