// ao: the GL objects of the ambient-occlusion computation.
// ao_init builds the four occlusion programs (atom and bond depth from a light, atom and bond
// accumulation) through the shader module; they live until the process ends. Call it once,
// after shaders_init, with the window's GL context current.
#pragma once

void ao_init(); // Builds shader_idSphere, shader_idCylinder, shader_aoGen, shader_aoGenCyl
