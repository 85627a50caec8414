#pragma once

// Registers the national layout's provider, so that the NFS-e component can build it.
void RegistraProvedores();
