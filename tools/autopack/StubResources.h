#pragma once
#include <string>

#include "ResourceChoice.h"

class PeImage;

// Writes choice into the image's resources: the icon's images replace
// every icon and icon group of the stub, the version information replaces
// the stub's, the execution level is set in its manifest. The resource
// section is rebuilt (see PeImage::replaceResources). False, with a
// one-line reason, when the icon or a version text is bad or the stub
// cannot take new resources.
bool writeStubResources(PeImage& image, const ResourceChoice& choice, std::string& error);
