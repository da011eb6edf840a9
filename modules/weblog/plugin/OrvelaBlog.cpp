// orvelablog: the weblog presentation module as a library of its own.

#include "modules/weblog/BlogModule.h"

FOTARIUM_OUTPUT_MODULE(TBlogModule)
