// Serves the hosted-auth emulator of npm's firebase-tools on 127.0.0.1, on a port the system
// picks, for a demo project: no sign-in, no project of anyone's, nothing downloaded. It is
// started from the library rather than through the `firebase` command, which would also ask
// the network for news and updates; this way nothing leaves the machine.
// usage: node auth-emulator.js FIREBASE_TOOLS_DIR PROJECT_ID PORT_FILE
// Writes "127.0.0.1:<port>" to PORT_FILE once it listens, and serves until it is stopped.
"use strict";
const fs = require("fs");
const path = require("path");

const [toolsDir, projectId, portFile] = process.argv.slice(2);
if (!toolsDir || !projectId || !portFile) {
    console.error("usage: node auth-emulator.js FIREBASE_TOOLS_DIR PROJECT_ID PORT_FILE");
    process.exit(2);
}
const library = path.join(toolsDir, "node_modules", "firebase-tools", "lib", "emulator", "auth");
const { createApp } = require(path.join(library, "server"));
const { SingleProjectMode } = require(library);

(async () => {
    // Requests for any other project are refused, as a real project's service would.
    const app = await createApp(projectId, SingleProjectMode.ERROR);
    const server = app.listen(0, "127.0.0.1", () => {
        const { port } = server.address();
        fs.writeFileSync(portFile + ".partial", `127.0.0.1:${port}\n`);
        fs.renameSync(portFile + ".partial", portFile);
        console.log(`auth emulator for ${projectId} on 127.0.0.1:${port}`);
    });
    server.on("error", (error) => {
        console.error(`the auth emulator could not listen: ${error.message}`);
        process.exit(1);
    });
    const stop = () => server.close(() => process.exit(0));
    process.on("SIGTERM", stop);
    process.on("SIGINT", stop);
})().catch((error) => {
    console.error(`the auth emulator did not start: ${error.message}`);
    process.exit(1);
});
