/*
 * Issues the scene view's raw OpenGL calls (drawing state, texture names, flush, finish and
 * rasterizer discard), each acting on whichever context is current on the calling thread.
 */
#include "SceneGlState.h"

#include <vtk_glew.h>

namespace SceneGlState {

void applyDrawingState() {
  glUseProgram(0);
  // Colour blends by source alpha, while destination alpha accumulates: 0.5 drawn over 0.5 leaves
  // 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

void generateTextures(unsigned int names[2]) {
  // GL 1.1 entry points: callable before GLEW has been initialised on this context.
  glGenTextures(1, &names[0]);
  glGenTextures(1, &names[1]);
}

void deleteTextures(unsigned int names[2]) {
  glDeleteTextures(2, names);
  // Zeroed names make a repeated delete harmless, since GL ignores name 0.
  names[0] = names[1] = 0;
}

void flush() { glFlush(); }

void discardPrimitives(bool on) {
  if (on)
    glEnable(GL_RASTERIZER_DISCARD);
  else
    glDisable(GL_RASTERIZER_DISCARD);
}

void finish() { glFinish(); }

}  // namespace SceneGlState
