#pragma once

// The uploader module: event service requests, transfer policy, photo preparation, folder upload,
// Google Drive import and the run's summary.
#include "uploader/drive_import.h"
#include "uploader/event_service.h"
#include "uploader/folder_upload.h"
#include "uploader/photo_preparation.h"
#include "uploader/summary.h"
#include "uploader/transfer_policy.h"
