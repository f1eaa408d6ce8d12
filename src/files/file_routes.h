// The file manager's routes: GET /api/files/list, GET /api/files/read and
// POST /api/files/write, always relative to the configured server folder.
#ifndef COBBLEDEN_FILES_FILE_ROUTES_H_
#define COBBLEDEN_FILES_FILE_ROUTES_H_

#include "http/request.h"
#include "http/response.h"

namespace cobbleden {

class App;

void FilesList(App& app, http::Request& req, http::Response& res);
void FilesRead(App& app, http::Request& req, http::Response& res);
void FilesWrite(App& app, http::Request& req, http::Response& res);

}  // namespace cobbleden

#endif  // COBBLEDEN_FILES_FILE_ROUTES_H_
