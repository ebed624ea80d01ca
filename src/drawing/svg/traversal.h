// SPDX-License-Identifier: MIT
// The walk over an SVG document that draws it into a scene.
#pragma once

namespace kora::drawing::svg {

struct Document;
class Scene;

void traverse(const Document& doc, Scene& scene);

}  // namespace kora::drawing::svg
