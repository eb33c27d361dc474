// Draws our mark and the desktop icons under the given assets folder:  make_brand_assets <assets folder>
#include "brand/brand_art.h"

int main(int argc, char** argv)
{
    return kestrovel::tools::writeAssetFiles(argc, argv, kestrovel::tools::brandFiles());
}
