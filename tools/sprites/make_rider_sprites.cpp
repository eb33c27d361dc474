// Draws our rider into the three frame sets under the given assets folder:  make_rider_sprites <assets folder>
#include "sprites/rider_art.h"

int main(int argc, char** argv)
{
    return kestrovel::tools::writeAssetFiles(argc, argv, kestrovel::tools::riderSpriteFiles());
}
