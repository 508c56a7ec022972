// car_container.h -- the car configuration assets, data only: "CarContainer" lists
// the car templates of the game (each a template root carrying a Car component), and
// CarConfig holds a car mesh that no Part reads.
//
//   {"type": "CarContainer", "fields": {"carList": [{"template": "CarRed"}, {"template": "CarBlue"}]}}
#pragma once

#include <string>
#include <vector>

#include "platform/objects/engine.h"

class CarContainer : public br::Asset {
public:
    std::vector<br::Ref<br::GameObject>> carList;  // template roots

    template <class F>
    void Reflect(F& f) {
        f("carList", carList);
    }
};

class CarConfig : public br::Asset {
public:
    std::string CarMesh;  // mesh-library name (content/meshes)

    template <class F>
    void Reflect(F& f) {
        f("CarMesh", CarMesh);
    }
};
