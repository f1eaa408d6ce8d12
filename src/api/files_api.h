// The file manager: GET /api/files/list, GET /api/files/read and
// POST /api/files/write, always relative to the configured server folder.
#ifndef COBBLEDEN_API_FILES_API_H_
#define COBBLEDEN_API_FILES_API_H_

#include "api/handler.h"

namespace cobbleden::api {

void HandleFilesList(App& app, http::Request& req, http::Response& res);
void HandleFilesRead(App& app, http::Request& req, http::Response& res);
void HandleFilesWrite(App& app, http::Request& req, http::Response& res);

}  // namespace cobbleden::api

#endif  // COBBLEDEN_API_FILES_API_H_
