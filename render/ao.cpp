// ao: building the occlusion programs.
#include "render/ao.h"

#include "render/shaders.h"

void ao_init() {
    aoshaders_init(&shader_idSphere, &shader_idCylinder, &shader_aoGen, &shader_aoGenCyl);
}
