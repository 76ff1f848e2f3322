// placeholder until shared test helpers land
